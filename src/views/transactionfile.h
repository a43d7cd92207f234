// Reader of the transaction file: the rows of label and value that the token is about to sign.
#pragma once

#include <cstddef>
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

// The view reads no more of the file than this, and shows no more rows than this: a huge file
// cannot stall it or exhaust memory.
inline constexpr std::size_t kTransactionReadLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kTransactionRowLimit = 1000;

// Why a transaction file at its path is not read: what it shows could be someone else's words.
enum class TransactionFileProblem
{
    None,
    NotAFile,         // a link, FIFO, directory or other special file
    OtherOwner,       // owned by an account that is not trusted (isTrustedOwner)
    WritableByOthers, // group or other accounts may write it
    Unreadable,       // a plain file of a trusted account that the user may not read
};

struct TransactionRows
{
    std::vector<TransactionRow> rows;
    bool rowsLeftOut = false; // the file holds more: rows past the row limit or bytes past the read limit
    // Lines read that hold bytes but no colon: they give no row, and the view says how many there were.
    // Empty lines (and a lone BEL with its line end) are not counted: they hold nothing to show.
    std::size_t linesWithoutLabel = 0;
    TransactionFileProblem refused = TransactionFileProblem::None;
};

// One line for standard error and the view saying why the file was refused; empty for None.
const char* describeProblem(TransactionFileProblem problem);

// Splits one stored entry into a row at its first ASCII colon; returns false (no row) when it holds
// none. A value that ends with "black" loses the word, and the row is emphasised; anywhere else, in
// the label or inside the value, the word is text like any other.
bool splitTransactionEntry(const std::string& entry, TransactionRow& row);

// Reads the rows of an open stream in one pass, in file order. Each entry is one line, whatever its
// length, NUL bytes included; its line end (LF, CR LF, or CR at the end of the file) is removed and a
// leading BEL dropped (the middleware's convention: an entry whose first byte is 0x07 is stored without
// it). A lone BEL at the end of the file ends the reading. Entries without a colon give no row and are
// counted in linesWithoutLabel. Reading stops after kTransactionReadLimit bytes (a line cut there
// gives no row) or kTransactionRowLimit rows, and says whether the file held more. Fields are kept
// whole: how much of a long one is shown is the view's business.
TransactionRows readTransactionRows(std::FILE* file);

// The rows of the transaction file at path, as readTransactionRows reads them. A missing file gives no
// rows; a link, anything but a regular file, a file of an untrusted account or one that group or
// other accounts may write gives no rows and says why in refused.
TransactionRows readTransactionFile(const char* path);

} // namespace tokenprompt
