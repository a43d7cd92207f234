// A FIFO that this process made, with both of its ends open.
#pragma once

#include <string>
#include <sys/types.h>

namespace tokenprompt {

// Known by device and inode from the moment it is made, so that it is never mistaken for a file that
// later stands at its path, and never removes one.
class MadeFifo
{
public:
    MadeFifo() = default;
    // Closes both ends; the path is left as it is.
    ~MadeFifo();
    MadeFifo(const MadeFifo&) = delete;
    MadeFifo& operator=(const MadeFifo&) = delete;

    // Makes a FIFO at path that only this user may read and write (mode 0600 whatever the umask); a path
    // where anything stands fails with EEXIST. Opens a non-blocking read end and a write end of its own,
    // so that a writer who came and went does not leave the read end at end of file or reporting a
    // hang-up. Returns 0, or the errno of the step that failed, which *failedStep then names; nothing is
    // left open and a FIFO made is removed.
    int make(const char* path, std::string* failedStep);

    bool isOpen() const { return m_readEnd >= 0; }
    int readEnd() const { return m_readEnd; }
    // True while the path still names the FIFO made here, until remove().
    bool isAtPath() const;
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

    // Closes both ends.
    void close();
    // Closes both ends and removes the path while it still names this FIFO.
    void remove();

private:
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_readEnd = -1;
    int m_writeEnd = -1;
};

} // namespace tokenprompt
