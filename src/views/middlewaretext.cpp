// The texts the middleware passes to the status views: through the text descriptor of the private
// channel when it passed one, else in the files at the fixed paths.
#include "views/middlewaretext.h"

#include "channel/privatechannel.h"
#include "platform/paths.h"
#include "views/viewtextfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tokenprompt {

TransactionRows readTransactionDescriptor(int fd)
{
    // A stream of its own, so that closing it leaves the process's descriptor alone.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return {};
    std::FILE* stream = ::fdopen(own, "rb");
    if (!stream) {
        ::close(own);
        return {};
    }
    TransactionRows rows = readTransactionRows(stream);
    (void)std::fclose(stream); // read only: closing cannot lose anything
    return rows;
}

std::optional<std::string> readPromptDescriptor(int fd)
{
    // One byte past the limit tells a text that is too long.
    std::string text(kPromptTextLimit + 1, '\0');
    std::size_t count = 0;
    while (count < text.size()) {
        const ssize_t length = ::read(fd, &text[count], text.size() - count);
        if (length == 0)
            break;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        count += static_cast<std::size_t>(length);
    }
    text.resize(count);
    if (text.empty() || count > kPromptTextLimit || std::memchr(text.data(), '\0', count))
        return std::nullopt;
    return text;
}

TransactionRows readMiddlewareTransaction()
{
    const int textFd = privateChannel().textFd;
    return textFd >= 0 ? readTransactionDescriptor(textFd) : readTransactionFile(paths::kTransactionFile);
}

std::optional<std::string> takeMiddlewarePrompt()
{
    const int textFd = privateChannel().textFd;
    return textFd >= 0 ? readPromptDescriptor(textFd) : takePromptText(paths::kPromptFile);
}

} // namespace tokenprompt
