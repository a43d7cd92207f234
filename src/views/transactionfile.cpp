// Reader of the transaction file: the rows of label and value that the token is about to sign.
#include "views/transactionfile.h"

#include "platform/safefile.h"

#include <algorithm>
#include <cstring>

namespace tokenprompt {
namespace {

// A chunk ends after a line feed or after this many bytes: the file format counts on it.
constexpr std::size_t kChunkBytes = 2046;
constexpr char kBell = '\x07';

// Reads the next chunk of at most capacity bytes, ending after a line feed. Returns the number of
// bytes taken from the file, NUL bytes included; 0 at the end of the file.
std::size_t readChunk(std::FILE* file, char* chunk, std::size_t capacity)
{
    std::size_t count = 0;
    int byte = 0;
    while (count < capacity && (byte = std::getc(file)) != EOF) {
        chunk[count++] = static_cast<char>(byte);
        if (byte == '\n')
            break;
    }
    return count;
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
    char chunk[kChunkBytes];
    std::size_t budget = kTransactionReadLimit;
    for (;;) {
        if (budget == 0) {
            result.rowsLeftOut = moreBytesFollow(file);
            break;
        }
        const std::size_t length = readChunk(file, chunk, std::min(kChunkBytes, budget));
        if (length == 0)
            break;
        budget -= length;
        // A line cut by the read limit would show a value the file does not hold.
        if (budget == 0 && chunk[length - 1] != '\n' && moreBytesFollow(file)) {
            result.rowsLeftOut = true;
            break;
        }

        // Bytes after a NUL are not part of the entry.
        const std::size_t used = static_cast<std::size_t>(std::find(chunk, chunk + length, '\0') - chunk);
        const char* start = chunk;
        if (chunk[0] == kBell) {
            if (used == 1)
                break;
            ++start;
        }
        std::string entry(start, static_cast<const char*>(chunk) + used);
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
