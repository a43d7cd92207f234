// Reader of the transaction file: the rows of label and value that the token is about to sign.
#include "views/transactionfile.h"

#include "platform/trustedowners.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The marker counts only where it ends the value: a label that holds the word keeps its row, and
    // bytes after the word are shown, never dropped, so a value such as "blackbird Ltd" reads as given.
    const std::string::size_type colon = entry.find(':');
    if (colon == std::string::npos)
        return false;
    static constexpr char kMarker[] = "black";
    constexpr std::string::size_type kMarkerSize = sizeof kMarker - 1;
    row.label = entry.substr(0, colon + 1);
    row.value = entry.substr(colon + 1);
    row.emphasised = row.value.size() >= kMarkerSize &&
                     row.value.compare(row.value.size() - kMarkerSize, kMarkerSize, kMarker) == 0;
    if (row.emphasised)
        row.value.resize(row.value.size() - kMarkerSize);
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

        // Every byte is part of the entry, NUL bytes too: the view shows them as marks. Only a lone
        // BEL, which can stand only at the very end of the file, ends the reading.
        if (line == "\a")
            break;
        std::string entry = line.substr(line[0] == kBell ? 1 : 0);
        // The line end: LF, CR LF, or a CR at the end of the file.
        if (!entry.empty() && entry.back() == '\n')
            entry.pop_back();
        if (!entry.empty() && entry.back() == '\r')
            entry.pop_back();
        if (!splitTransactionEntry(entry, row)) {
            if (!entry.empty())
                ++result.linesWithoutLabel;
            continue;
        }
        if (result.rows.size() == kTransactionRowLimit) {
            result.rowsLeftOut = true;
            break;
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

const char* describeProblem(TransactionFileProblem problem)
{
    switch (problem) {
    case TransactionFileProblem::NotAFile:
        return "not a plain file (a link or a special file)";
    case TransactionFileProblem::OtherOwner:
        return "the file belongs to another account";
    case TransactionFileProblem::WritableByOthers:
        return "other accounts may change the file";
    case TransactionFileProblem::Unreadable:
        return "the file cannot be read";
    case TransactionFileProblem::None:
        break;
    }
    return "";
}

TransactionRows readTransactionFile(const char* path)
{
    // O_NONBLOCK keeps a FIFO planted at the path from stalling the open; it is refused right after.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    TransactionRows refused;
    if (fd < 0) {
        // Missing: nothing to show. What is there and does not open is refused: a link (ELOOP), another
        // account's file, or a plain file the user may not read.
        struct stat st = {};
        if (errno != ENOENT && ::lstat(path, &st) == 0) {
            if (!S_ISREG(st.st_mode))
                refused.refused = TransactionFileProblem::NotAFile;
            else if (!isTrustedOwner(st.st_uid))
                refused.refused = TransactionFileProblem::OtherOwner;
            else
                refused.refused = TransactionFileProblem::Unreadable;
        }
        return refused;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        refused.refused = TransactionFileProblem::NotAFile;
    else if (!isTrustedOwner(st.st_uid))
        refused.refused = TransactionFileProblem::OtherOwner;
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refused.refused = TransactionFileProblem::WritableByOthers;
    std::FILE* file = refused.refused == TransactionFileProblem::None ? ::fdopen(fd, "rb") : nullptr;
    if (!file) {
        ::close(fd);
        return refused;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    TransactionRows rows = readTransactionRows(file);
    (void)std::fclose(file); // read only: closing cannot lose anything
    return rows;
}

} // namespace tokenprompt
