// The close channel's FIFO: made afresh by this process, and read only while it is still that FIFO.
#pragma once

#include <string>
#include <sys/types.h>

namespace tokenprompt {

class CloseFifo
{
public:
    // Removes whatever stands at path, never following a link, and makes a FIFO there with the
    // permission bits 0622 whatever the umask: any account may write "close", only this one reads.
    explicit CloseFifo(const char* path);
    ~CloseFifo();
    CloseFifo(const CloseFifo&) = delete;
    CloseFifo& operator=(const CloseFifo&) = delete;

    // 0 when the FIFO was made, otherwise the errno of the step that failed (EISDIR for a
    // directory at the path, EPERM for another account's file in sticky /tmp).
    int error() const { return m_error; }

    // Opens the FIFO for a non-blocking read, and a write end of its own so that a writer who came
    // and went does not leave it reporting a hang-up on every wait. False, with nothing open, unless
    // the path still names the FIFO made above, owned by this user.
    bool open();
    // Waits at most timeoutMs for bytes, then reads at most size of them into buffer. Returns the
    // number read, 0 when none came.
    ssize_t waitAndRead(char* buffer, size_t size, int timeoutMs);
    // Closes both ends; the FIFO stays.
    void close();
    // Closes both ends and removes the path.
    void remove();

private:
    bool isMadeFifo(int fd) const;

    std::string m_path;
    int m_error = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_readEnd = -1;
    int m_writeEnd = -1;
};

} // namespace tokenprompt
