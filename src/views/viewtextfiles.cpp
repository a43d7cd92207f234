// The small text files that the middleware leaves for the status views.
#include "views/viewtextfiles.h"

#include "platform/safefile.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {

std::optional<std::string> readWarningText(const char* path)
{
    std::FILE* file = openInstalledFile(path);
    if (!file)
        return std::nullopt;
    std::string text = readAtMost(file, kWarningTextLimit);
    (void)std::fclose(file); // read only: closing cannot lose anything
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::optional<std::string> takePromptText(const char* path)
{
    std::FILE* file = openOwnedRegularFile(path, true);
    if (!file)
        return std::nullopt;
    const int fd = ::fileno(file);
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        (void)std::fclose(file);
        return std::nullopt;
    }

    // A text too long to be a prompt is not read at all; one byte more than the limit is asked
    // for so that a file grown since fstat is seen to be too long.
    const bool tooLong = st.st_size > static_cast<off_t>(kPromptTextLimit);
    const std::string text = tooLong ? std::string() : readAtMost(file, kPromptTextLimit + 1);
    // The text is meant for one showing only, so it goes even when it is refused.
    const int truncated = ::ftruncate(fd, 0);
    static_cast<void>(truncated);
    (void)std::fclose(file);

    if (tooLong || text.size() != static_cast<std::size_t>(st.st_size) ||
        std::memchr(text.data(), '\0', text.size())) // NOLINT(bugprone-not-null-terminated-result)
        return std::nullopt;
    return text;
}

} // namespace tokenprompt
