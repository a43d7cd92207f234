// One FIFO that this process made at the close channel's path, with both of its ends open.
#pragma once

#include "channel/closesource.h"
#include "platform/madefifo.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace tokenprompt {

class CloseFifo : public CloseSource
{
public:
    CloseFifo() = default;

    // Makes a FIFO at path that only this user may read and write (mode 0600 whatever the umask), and
    // when writer is another account, gives that account write access through an ACL entry. Whatever
    // stood at the path is removed first without following links when replace is set; otherwise an
    // existing path fails with EEXIST. Opens a non-blocking read end and a write end of its own, so
    // that a writer who came and went does not leave the read end reporting a hang-up; the write end
    // also tells views that wait behind this one that its maker still runs. Returns 0, or the errno of
    // the step that failed, which then names that step; nothing is left open and a FIFO made is removed.
    int make(const char* path, bool replace, std::optional<uid_t> writer, std::string* failedStep);

    bool isOpen() const { return m_fifo.isOpen(); }
    // True while the path still names the FIFO made here (same device and inode), until remove().
    bool isAtPath() const { return m_fifo.isAtPath(); }
    dev_t device() const { return m_fifo.device(); }
    ino_t inode() const { return m_fifo.inode(); }

    // Waits at most timeoutMs for bytes, then reads at most size of them into buffer. Returns the
    // number read, 0 when none came; never kEnded, as the FIFO holds a write end of its own.
    ssize_t waitAndRead(char* buffer, size_t size, int timeoutMs) override;
    // The five letters alone at the start of a read: a sixth byte other than NUL ("close\n",
    // "closeclose") is another message.
    bool isCloseMessage(const char* buffer, ssize_t length) const override;
    // Closes both ends.
    void close() { m_fifo.close(); }
    // Closes both ends and removes the path while it still names this FIFO.
    void remove() { m_fifo.remove(); }

private:
    MadeFifo m_fifo;
};

// Whether the FIFO at path has a writer left, watched through a read end that never reads: a view
// whose channel a newer view took over waits while that view runs, as the newer view holds a write
// end of its own FIFO for as long as it runs.
class WriterWatch
{
public:
    WriterWatch() = default;
    ~WriterWatch();
    WriterWatch(const WriterWatch&) = delete;
    WriterWatch& operator=(const WriterWatch&) = delete;

    // Starts watching the FIFO that path names now, when it is this user's and may be opened; false
    // otherwise.
    bool watch(const char* path);
    bool isWatching() const { return m_fd >= 0; }
    // True while the path names the watched FIFO.
    bool isAtPath(const char* path) const;
    // True once the watched FIFO has no writer left (its maker ended).
    bool writersGone() const;
    void stop();

private:
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace tokenprompt
