// The texts the middleware passes to the status views: through the text descriptor of the private
// channel when it passed one, else in the files at the fixed paths.
#pragma once

#include "views/transactionfile.h"

#include <optional>
#include <string>

namespace tokenprompt {

// The transaction's rows from the descriptor, read in one pass from where it stands, with the file's
// format and limits (readTransactionRows); none when it cannot be read.
TransactionRows readTransactionDescriptor(int fd);

// The prompt's text from the descriptor, read to its end: nothing when it is empty, longer than
// kPromptTextLimit (then no more than one byte past the limit is read), holds a NUL byte, or a read fails.
std::optional<std::string> readPromptDescriptor(int fd);

// The transaction view's rows: from the text descriptor, or from the transaction file.
TransactionRows readMiddlewareTransaction();

// The press-OK prompt's text: from the text descriptor, or taken from the prompt file (which empties
// it). With a text descriptor the prompt file is neither read nor emptied.
std::optional<std::string> takeMiddlewarePrompt();

} // namespace tokenprompt
