// The reply channel of a PIN dialog: the middleware's FIFO "/tmp/Q5200MERAN_<request id>".
#pragma once

#include <cstddef>

namespace tokenprompt {

class ReplyChannel
{
public:
    // Room for the prefix, "_" and any 32-bit id with its sign, plus the terminator.
    static constexpr std::size_t kNameSize = 30;
    static void formatName(int requestId, char (&name)[kNameSize]);

    // Opens the channel for a non-blocking write. It counts as open only when a reader holds it and
    // it is a FIFO owned by this user or root; a link or any other file at the path is never written.
    // When the middleware passed an answer descriptor, that descriptor is the channel instead (open
    // while its reader is there) and no path is looked at.
    explicit ReplyChannel(int requestId);
    // A channel that holds no descriptor yet.
    ReplyChannel() = default;
    ~ReplyChannel();
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;
    // Takes the other's descriptor; the one held so far is closed only after that, so a reader that
    // waits for end of file never sees the channel without a writer in between.
    ReplyChannel(ReplyChannel&& other) noexcept;
    ReplyChannel& operator=(ReplyChannel&& other) noexcept;

    // Opens the channel anew. On success the new descriptor replaces the held one; on failure the held
    // one is kept and false is returned, so nothing may be sent for this attempt.
    bool reopen(int requestId);

    bool isOpen() const { return m_fd >= 0; }
    // One write of the bytes; its result is not examined. Does nothing when the channel is not open.
    void send(const void* bytes, std::size_t count);
    // Enciphers the zero-terminated plaintext (in a zero-filled buffer of at least 64 bytes) with the
    // process key and sends the ciphertext in one write. The ciphertext buffer is wiped afterwards.
    void sendEnciphered(const unsigned char* plaintext);
    // Sends the 5 bytes "close".
    void sendClose();
    void close();

private:
    int m_fd = -1;
};

} // namespace tokenprompt
