// The middleware's end of a reply channel: a FIFO it creates, holds open for reading and removes.
#pragma once

#include "pinanswer.h"
#include "platform/madefifo.h"
#include "platform/securebuffer.h"

#include <string>

namespace tokenprompt::peer {

class ReplyFifo
{
public:
    ReplyFifo() = default;
    // Closes the FIFO and removes it, if the path still names the FIFO this object made.
    ~ReplyFifo();
    ReplyFifo(const ReplyFifo&) = delete;
    ReplyFifo& operator=(const ReplyFifo&) = delete;

    // Creates the FIFO (mode 0600) and opens it for reading, with a write end of its own so that a poll
    // wakes only for data. Anything already at the path is refused, except a FIFO of this user that
    // nobody reads (left over from an earlier run), which is replaced. On failure returns false with
    // one line in *problem.
    bool create(const std::string& path, std::string* problem);
    // Readable when answer bytes are waiting.
    int fd() const { return m_fifo.readEnd(); }
    // Takes every byte now waiting; keeps the first kMaxAnswerSize and counts the rest.
    void readAvailable();

    const unsigned char* bytes() const { return m_answer.data(); }
    std::size_t count() const { return m_count; }

private:
    bool removeStaleFifo(std::string* problem);

    std::string m_path;
    MadeFifo m_fifo;
    SecureBuffer<kMaxAnswerSize> m_answer;
    std::size_t m_count = 0;
};

} // namespace tokenprompt::peer
