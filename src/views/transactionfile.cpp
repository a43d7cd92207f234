// Reader of the transaction file: the rows of label and value that the token is about to sign.
#include "views/transactionfile.h"

#include "platform/safefile.h"

#include <algorithm>

namespace tokenprompt {
namespace {

constexpr char kBell = '\x07';

// Reads the next line, line feed included, taking at most budget bytes. Returns the number of
// bytes taken from the file, NUL bytes included; 0 at the end of the file.
std::size_t readLine(std::FILE* file, std::string& line, std::size_t budget)
{
    line.clear();
    int byte = 0;
    while (line.size() < budget && (byte = std::getc(file)) != EOF) {
        line.push_back(static_cast<char>(byte));
        if (byte == '\n')
            break;
    }
    return line.size();
}

bool moreBytesFollow(std::FILE* file)
{
    return std::getc(file) != EOF;
}

} // namespace

bool splitTransactionEntry(const std::string& entry, TransactionRow& row)
{
    const std::string::size_type marker = entry.find("black");
    const bool emphasised = marker != std::string::npos;
    const std::string used = emphasised ? entry.substr(0, marker) : entry;

    const std::string::size_type colon = used.find(':');
    if (colon == std::string::npos)
        return false;
    row.label = used.substr(0, colon + 1);
    row.value = used.substr(colon + 1);
    row.emphasised = emphasised;
    return true;
}

TransactionRows readTransactionRows(std::FILE* file)
{
    TransactionRows result;
    TransactionRow row;
    std::string line;
    std::size_t budget = kTransactionReadLimit;
    for (;;) {
        if (budget == 0) {
            result.rowsLeftOut = moreBytesFollow(file);
            break;
        }
        const std::size_t length = readLine(file, line, budget);
        if (length == 0)
            break;
        budget -= length;
        // A line cut by the read limit would show a value the file does not hold.
        if (budget == 0 && line.back() != '\n' && moreBytesFollow(file)) {
            result.rowsLeftOut = true;
            break;
        }

        // Bytes after a NUL are not part of the entry.
        const std::string::size_type used = std::min(line.find('\0'), line.size());
        std::string::size_type start = 0;
        if (line[0] == kBell) {
            if (used == 1)
                break;
            start = 1;
        }
        std::string entry = line.substr(start, used - start);
        if (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
            entry.pop_back();
        if (!splitTransactionEntry(entry, row))
            continue;
        if (result.rows.size() == kTransactionRowLimit) {
            result.rowsLeftOut = true;
            break;
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

TransactionRows readTransactionFile(const char* path)
{
    std::FILE* file = openOwnedRegularFile(path, false);
    if (!file)
        return {};
    TransactionRows rows = readTransactionRows(file);
    (void)std::fclose(file); // read only: closing cannot lose anything
    return rows;
}

} // namespace tokenprompt
