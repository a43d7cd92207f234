// Reader of the transaction file: the rows of label and value that the token is about to sign.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tokenprompt {

struct TransactionRow
{
    std::string label; // up to and including the first ASCII colon
    std::string value; // everything after that colon
    bool emphasised = false;
};

// Splits one stored entry into a row. An entry holding "black" keeps only the bytes before it and
// is emphasised. Returns false (no row) when the bytes used hold no ASCII colon.
bool splitTransactionEntry(const std::string& entry, TransactionRow& row);

// Reads the rows of an open stream in one pass, in file order. Each entry is a chunk of at most
// 2046 bytes ending after a line feed, at 2046 bytes or at the end, cut at an embedded NUL; one
// trailing LF or CR is removed and a leading BEL dropped. A chunk that is a lone BEL (or a BEL
// before a NUL) ends the reading. Entries without a colon give no row.
std::vector<TransactionRow> readTransactionRows(std::FILE* file);

// The rows of the transaction file at path, in file order; rows without a colon are left out. A
// path that is missing, a link, not a regular file or owned by another user gives no rows.
std::vector<TransactionRow> readTransactionFile(const char* path);

} // namespace tokenprompt
