// A private scratch directory for the fuzz targets, removed when the process ends.
#include "fuzzsupport.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt::fuzz {
namespace {

// Makes one mkdtemp directory per process on the first scratchPath call, keeps its name in a
// function-local static and deletes the tree from an atexit handler; writeScratchFile creates each
// input file anew at the path it is given.
std::string& scratchDirectory()
{
    static std::string directory;
    return directory;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

// FTW_DEPTH visits a directory after its contents, so remove meets it empty; FTW_PHYS reports
// links themselves and does not follow them.
void removeScratchDirectory()
{
    ::nftw(scratchDirectory().c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

const std::string& makeScratchDirectory()
{
    std::string& directory = scratchDirectory();
    if (directory.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tokenprompt-fuzz-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
        directory = pattern;
        // Registered after the static string was constructed, so at exit the handler runs before
        // that string is destroyed and can still read the name.
        std::atexit(removeScratchDirectory);
    }
    return directory;
}

} // namespace

std::string scratchPath(const char* name)
{
    return makeScratchDirectory() + "/" + name;
}

void writeScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    check(fd >= 0, "a scratch file can be created");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        check(n > 0, "a scratch file can be written");
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace tokenprompt::fuzz
