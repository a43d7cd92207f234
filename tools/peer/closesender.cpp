// The middleware's side of the close channel: writes "close" once the program listens on it.
#include "closesender.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <unistd.h>

namespace tokenprompt::peer {

CloseSender::CloseSender()
{
    m_hadFile = ::lstat(paths::kChannel, &m_before) == 0;
}

CloseSender::~CloseSender()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CloseSender::isLeftOver(const struct stat& st) const
{
    return m_hadFile && st.st_dev == m_before.st_dev && st.st_ino == m_before.st_ino &&
           st.st_ctim.tv_sec == m_before.st_ctim.tv_sec && st.st_ctim.tv_nsec == m_before.st_ctim.tv_nsec;
}

bool CloseSender::ready()
{
    if (m_fd >= 0)
        return true;
    if (m_sent)
        return false;
    struct stat st = {};
    if (::lstat(paths::kChannel, &st) != 0 || !S_ISFIFO(st.st_mode) || isLeftOver(st))
        return false;
    // Succeeds only while the program's listener holds the FIFO open for reading.
    m_fd = openOwnedFifoForWriting(paths::kChannel);
    return m_fd >= 0;
}

bool CloseSender::send()
{
    if (m_fd < 0)
        return false;
    const bool complete = ::write(m_fd, "close", 5) == 5;
    ::close(m_fd);
    m_fd = -1;
    m_sent = true;
    return complete;
}

} // namespace tokenprompt::peer
