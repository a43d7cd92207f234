// Reader of the transaction file: the rows of label and value that the token is about to sign.
#include "views/transactionfile.h"

#include "platform/safefile.h"

namespace tokenprompt {
namespace {

// fgets with this size leaves at most 2046 bytes in a chunk: the file format counts on it.
constexpr int kChunkSize = 2047;
constexpr char kBell = '\x07';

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

std::vector<TransactionRow> readTransactionRows(std::FILE* file)
{
    // Rows are kept as they come, so memory follows the file's size and a file that grows while
    // it is read cannot overrun anything.
    std::vector<TransactionRow> rows;
    TransactionRow row;
    char chunk[kChunkSize + 1];
    while (std::fgets(chunk, kChunkSize, file)) {
        const char* start = chunk;
        if (chunk[0] == kBell) {
            if (chunk[1] == '\0')
                break;
            ++start;
        }
        std::string entry(start);
        if (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
            entry.pop_back();
        if (splitTransactionEntry(entry, row))
            rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TransactionRow> readTransactionFile(const char* path)
{
    std::FILE* file = openOwnedRegularFile(path, false);
    if (!file)
        return {};
    std::vector<TransactionRow> rows = readTransactionRows(file);
    std::fclose(file);
    return rows;
}

} // namespace tokenprompt
