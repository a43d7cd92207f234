// The transaction-file reader on arbitrary bytes, read from memory: no crash, no slow input, and
// every row it gives has a label that ends at its first colon, and never more rows than the view shows.
#include "fuzzsupport.h"

#include "views/transactionfile.h"

#include <cstdio>

using tokenprompt::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0; // fmemopen refuses an empty buffer
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    check(file != nullptr, "fmemopen opens the input");
    const tokenprompt::TransactionRows read = tokenprompt::readTransactionRows(file);
    check(read.rows.size() <= tokenprompt::kTransactionRowLimit, "no more rows than the limit");
    for (const tokenprompt::TransactionRow& row : read.rows) {
        check(!row.label.empty() && row.label.back() == ':', "a label ends with a colon");
        check(row.label.find(':') == row.label.size() - 1, "a label ends at its first colon");
    }
    std::fclose(file);
    return 0;
}
