// The middleware's end of a reply channel: a FIFO it creates, holds open for reading and removes.
#include "replyfifo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/platform_util.h>

namespace tokenprompt::peer {

ReplyFifo::~ReplyFifo()
{
    m_fifo.remove();
}

bool ReplyFifo::removeStaleFifo(std::string* problem)
{
    struct stat st = {};
    if (::lstat(m_path.c_str(), &st) != 0)
        return true;
    if (!S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
        *problem = m_path + " already exists and is not a FIFO of this user; it is left alone";
        return false;
    }
    // A writer can open a FIFO without blocking only while someone reads it: then it is in use.
    const int probe = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        *problem = m_path + " is in use by another reader; it is left alone";
        return false;
    }
    ::unlink(m_path.c_str());
    return true;
}

bool ReplyFifo::create(const std::string& path, std::string* problem)
{
    m_path = path;
    if (!removeStaleFifo(problem))
        return false;
    std::string step;
    if (const int error = m_fifo.make(path.c_str(), &step)) {
        *problem = path + ": " + step + " (" + std::strerror(error) + ")";
        return false;
    }
    return true;
}

void ReplyFifo::readAvailable()
{
    unsigned char chunk[512];
    for (;;) {
        const ssize_t n = ::read(m_fifo.readEnd(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i, ++m_count) {
            if (m_count < kMaxAnswerSize)
                m_answer.data()[m_count] = chunk[i];
        }
    }
    mbedtls_platform_zeroize(chunk, sizeof chunk);
}

} // namespace tokenprompt::peer
