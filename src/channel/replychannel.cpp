// The reply channel of a PIN dialog: the middleware's FIFO "/tmp/Q5200MERAN_<request id>".
#include "replychannel.h"

#include "channel/pinanswer.h"
#include "channel/pincipher.h"
#include "channel/privatechannel.h"
#include "platform/paths.h"
#include "platform/safefile.h"

#include <cstdio>
#include <unistd.h>
#include <utility>

#include <mbedtls/platform_util.h>

namespace tokenprompt {
namespace {

// The longest answer: 96 plaintext bytes make 12 blocks.
constexpr std::size_t kCiphertextSize = 96;

} // namespace

void ReplyChannel::formatName(int requestId, char (&name)[kNameSize])
{
    // Cannot be cut short: the longest name (an id of 11 characters) leaves room in kNameSize.
    (void)std::snprintf(name, kNameSize, "%s_%d", paths::kChannel, requestId);
}

ReplyChannel::ReplyChannel(int requestId)
{
    // The middleware's answer descriptor, when it passed one, takes the place of the FIFO.
    if (const int answerFd = privateChannel().answerFd; answerFd >= 0) {
        m_fd = openAnswerDescriptor(answerFd);
        return;
    }
    char name[kNameSize] = {};
    formatName(requestId, name);
    m_fd = openOwnedFifoForWriting(name);
}

ReplyChannel::~ReplyChannel()
{
    close();
}

ReplyChannel::ReplyChannel(ReplyChannel&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept
{
    if (this != &other) {
        const int older = m_fd;
        m_fd = other.m_fd;
        other.m_fd = -1;
        if (older >= 0)
            ::close(older);
    }
    return *this;
}

bool ReplyChannel::reopen(int requestId)
{
    ReplyChannel fresh(requestId);
    if (!fresh.isOpen())
        return false;
    *this = std::move(fresh);
    return true;
}

void ReplyChannel::send(const void* bytes, std::size_t count)
{
    if (m_fd < 0)
        return;
    // The answer goes in one write; a short or failed write is not reported.
    const ssize_t written = ::write(m_fd, bytes, count);
    static_cast<void>(written);
}

void ReplyChannel::sendEnciphered(const unsigned char* plaintext)
{
    if (m_fd < 0)
        return;
    unsigned char ciphertext[kCiphertextSize] = {};
    const int count = des3_encrypt(plaintext, ciphertext);
    if (count > 0)
        send(ciphertext, static_cast<std::size_t>(count));
    mbedtls_platform_zeroize(ciphertext, sizeof ciphertext);
}

void ReplyChannel::sendClose()
{
    send(kCloseAnswer, kCloseAnswerSize);
}

void ReplyChannel::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace tokenprompt
