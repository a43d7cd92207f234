// One start of the program over the private channel: its descriptors, the loop that watches them for
// one call, and its bounded end.
#include "client/exchange.h"

#include "client/descriptors.h"
#include "text/fieldcharacters.h"
#include "tokenprompt/client.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mbedtls/platform_util.h>

namespace tokenprompt::client {
namespace {

// The descriptors of the private channel, as the program finds them in its environment.
constexpr const char* kChannelVariables[] = {"TOKENPROMPT_ANSWER_FD", "TOKENPROMPT_CONTROL_FD",
                                             "TOKENPROMPT_READY_FD", "TOKENPROMPT_TEXT_FD"};
constexpr char kReadyLine[] = "ready\n";
constexpr char kCloseMessage[] = "close";

// Setting the number to -1 makes a second call harmless, which the destructor relies on: by then a
// descriptor may already have been closed at its end of file or by beginEnd().
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose read end (the library's) does not block; both ends close-on-exec.
int makePipe(int& readEnd, int& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    // Both ends are moved before either is checked, so whatever is still open sits in the caller's
    // variables and is closed by their owner when this fails.
    readEnd = aboveStandardStreams(fds[0]);
    writeEnd = aboveStandardStreams(fds[1]);
    if (readEnd < 0 || writeEnd < 0)
        return errno;
    // Each end of a pipe has status flags of its own, so the program's write end stays blocking.
    // The read loops below run until EAGAIN and would hang at an empty pipe without this flag.
    if (::fcntl(readEnd, F_SETFL, O_NONBLOCK) != 0)
        return errno;
    return 0;
}

// The text in a sealed memory file, at offset 0: the program reads it to its end whatever its size,
// and nothing has to be written while the program starts.
int makeTextFile(const std::string& text, int& fd)
{
    // Sealing has to be allowed when the file is made: adding seals to a memory file without
    // MFD_ALLOW_SEALING is refused.
    fd = aboveStandardStreams(::memfd_create("tokenprompt-text", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd < 0)
        return errno;
    // A write may take only part of the text, so done counts what has gone and the next write
    // starts there. An empty text skips the loop and leaves an empty file.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    // A descriptor passed to a child shares its file offset with this one. Without the rewind the
    // program would start reading after the last byte and find nothing.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return 0;
}

// The length of the well-formed UTF-8 sequence at bytes (at most count bytes), or 0.
std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t count)
{
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    // low and high bound the second byte only; later bytes always range from 0x80 to 0xbf. The
    // narrower bounds refuse overlong forms and values past U+10FFFF: after 0xe0 a second byte
    // under 0xa0 would encode less than 0x800, and after 0xf4 one over 0x8f would exceed 0x10ffff.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    // Length stays 0 for a continuation byte, an invalid lead and also for ASCII, which callers
    // must handle themselves. Testing against count first keeps the reads below inside the buffer.
    if (length == 0 || length > count)
        return 0;
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xbf)
            return 0;
    }
    return length;
}

// The code point of a well-formed sequence of length bytes.
char32_t codePoint(const unsigned char* bytes, std::size_t length)
{
    // Indexed by the sequence length, 1 to 4; entry 0 is a filler. For e2 80 ae the lead gives
    // 0x2, the next byte makes it 0x80 and the last 0x202e.
    static constexpr unsigned char kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    char32_t c = bytes[0] & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (bytes[i] & 0x3fu);
    return c;
}

// The '=' must follow the name directly, so TOKENPROMPT_TEXT_FD=9 matches while
// TOKENPROMPT_TEXT_FD2=9 does not. entry[n] is read only once the first n characters match, so a
// shorter entry is not overrun.
bool isChannelVariable(const char* entry)
{
    for (const char* name : kChannelVariables) {
        const std::size_t n = std::strlen(name);
        if (std::strncmp(entry, name, n) == 0 && entry[n] == '=')
            return true;
    }
    return false;
}

} // namespace

// The unfinished line is kept between calls, so a line split over two reads is joined. An empty
// line leaves the last one in place: after "error\n\n" it is still "error". Of a line over
// kLineSize the first 512 bytes are kept and the rest is dropped up to its line feed. The lock is
// needed because the drain thread may be here while another thread asks for lastLine().
void StderrTail::take(const char* bytes, std::size_t count) noexcept
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            if (m_lineLength > 0) {
                std::memcpy(m_lastLine, m_line, m_lineLength);
                m_lastLength = m_lineLength;
            }
            m_lineLength = 0;
        } else if (m_lineLength < kLineSize) {
            m_line[m_lineLength++] = bytes[i];
        }
    }
}

bool StderrTail::readFrom(int fd) noexcept
{
    // The loop leaves with true only at EAGAIN, so fd must be non-blocking. On false the
    // descriptor is left open for the caller to deal with.
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN;
        if (n == 0)
            return false;
        take(chunk, static_cast<std::size_t>(n));
    }
}

std::string StderrTail::lastLine() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineLength > 0 ? escapeForLog(m_line, m_lineLength) : escapeForLog(m_lastLine, m_lastLength);
}

std::string escapeForLog(const char* bytes, std::size_t count)
{
    std::string out;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    const auto escape = [&out](const unsigned char* from, std::size_t n) {
        static const char kHex[] = "0123456789abcdef";
        for (std::size_t k = 0; k < n; ++k) {
            out += "\\x";
            out += kHex[from[k] >> 4];
            out += kHex[from[k] & 15];
        }
    };
    for (std::size_t i = 0; i < count;) {
        const unsigned char byte = in[i];
        // Doubling the backslash keeps the output unambiguous: a program that wrote the four
        // characters \x41 is shown as \\x41, which cannot be taken for an escaped byte.
        if (byte == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        const std::size_t length = byte < 0x80 ? 1 : utf8SequenceLength(in + i, count - i);
        // Only one byte is escaped before decoding resumes at the next, so a broken sequence does
        // not swallow what follows: e2 41 becomes \xe2 and then A.
        if (length == 0) {
            escape(in + i, 1);
            ++i;
            continue;
        }
        // Controls (C0, DEL, C1), line and paragraph separators, bidirectional controls and other
        // invisible characters, as a transaction row may not hold them: a log line or a terminal
        // would otherwise show another line, or the line's words in another order.
        if (isMarkedInField(codePoint(in + i, length)))
            escape(in + i, length);
        else
            out.append(bytes + i, length);
        i += length;
    }
    return out;
}

std::size_t escapedPrefixLength(const std::string& line, std::size_t limit)
{
    // Advances by whole units: 4 bytes for \xNN, 2 for a doubled backslash, else one character.
    // With limit 5, ab\x0a gives 2, because the escape would end at 6. A malformed byte counts as
    // 1, so the loop still moves on.
    std::size_t end = 0;
    while (end < line.size()) {
        const auto byte = static_cast<unsigned char>(line[end]);
        std::size_t unit = 1;
        if (byte == '\\')
            unit = end + 1 < line.size() && line[end + 1] == 'x' ? 4 : 2;
        else if (byte >= 0x80)
            unit = std::max<std::size_t>(
                1, utf8SequenceLength(reinterpret_cast<const unsigned char*>(line.data()) + end,
                                      line.size() - end));
        if (end + unit > limit || end + unit > line.size())
            break;
        end += unit;
    }
    return end;
}

Exchange::~Exchange()
{
    // The thread must be joined before m_stderrFd is closed and before the members are destroyed:
    // it uses both m_stderrFd and m_tail, and destroying a joinable std::thread terminates the
    // process. end() would stop it too, but is skipped when the program has already ended.
    stopDraining();
    if (m_child.started() && !m_child.ended())
        end(TP_KILL_GRACE_MS);
    closeFd(m_answerFd);
    closeFd(m_controlFd);
    closeFd(m_readyFd);
    closeFd(m_stderrFd);
}

// Each step runs only while result is 0, so the first failure falls through to the return. The
// library's ends stay in the members for the destructor to close, whether or not the start
// succeeded.
int Exchange::start(const StartSettings& settings, int mode, const std::string* text)
{
    // The child's ends, closed here once it has its copies (or an allocation below failed).
    struct ChildEnds
    {
        int answer = -1;
        int control = -1;
        int ready = -1;
        int stderrWrite = -1;
        int text = -1;
        ~ChildEnds()
        {
            // If the library kept these write ends open, the answer, ready and error pipes would
            // not reach end of file when the program exits.
            for (int* fd : {&answer, &control, &ready, &stderrWrite, &text})
                closeFd(*fd);
        }
    } ends;
    int& answerEnd = ends.answer;
    int& controlEnd = ends.control;
    int& readyEnd = ends.ready;
    int& stderrEnd = ends.stderrWrite;
    int& textFd = ends.text;
    int result = makePipe(m_answerFd, answerEnd);
    if (result == 0)
        result = makePipe(m_readyFd, readyEnd);
    if (result == 0)
        result = makePipe(m_stderrFd, stderrEnd);
    if (result == 0) {
        // A socket, so that "close" is sent with MSG_NOSIGNAL: no SIGPIPE when the program is gone.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            m_controlFd = aboveStandardStreams(pair[0]);
            controlEnd = aboveStandardStreams(pair[1]);
            if (m_controlFd < 0 || controlEnd < 0)
                result = errno;
            else
                (void)::shutdown(m_controlFd, SHUT_RD);
        } else {
            result = errno;
        }
    }
    if (result == 0 && text)
        result = makeTextFile(*text, textFd);

    if (result == 0) {
        const char* const* base = environ;
        std::vector<const char*> callerEnv;
        if (settings.environment) {
            // These are pointers into the caller's strings, not copies, so the environment vector
            // must stay unchanged until start() returns.
            for (const std::string& entry : *settings.environment)
                callerEnv.push_back(entry.c_str());
            callerEnv.push_back(nullptr);
            base = callerEnv.data();
        }
        // The numbers follow the order of extra below: answer 3, control 4, ready 5, text 6. The
        // two lists have to change together.
        std::vector<std::string> owned = {"TOKENPROMPT_ANSWER_FD=3", "TOKENPROMPT_CONTROL_FD=4",
                                          "TOKENPROMPT_READY_FD=5"};
        // Has to come before pointers into owned are taken, since growing the vector can move its
        // strings.
        if (text)
            owned.emplace_back("TOKENPROMPT_TEXT_FD=6");
        std::vector<char*> envp;
        for (const char* const* entry = base; entry && *entry; ++entry) {
            // A channel variable inherited from the caller, for instance when it was itself
            // started this way, would come first in the list and hide the one added below.
            if (!isChannelVariable(*entry))
                envp.push_back(const_cast<char*>(*entry));
        }
        for (std::string& entry : owned)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const std::string program = findProgram(settings.program, base);
        std::string modeText = std::to_string(mode);
        std::string requestId = "0";
        std::string ignored = "x";
        std::string programArg = settings.program;
        // argv[0] is the name as the caller gave it, while plan.path holds what findProgram()
        // found. The strings are locals because argv needs writable characters that live until the
        // start is done.
        char* argv[] = {programArg.data(), requestId.data(), modeText.data(), ignored.data(), nullptr};
        const int extra[] = {answerEnd, controlEnd, readyEnd, textFd};

        SpawnPlan plan;
        plan.path = program.c_str();
        plan.argv = argv;
        plan.envp = envp.data();
        plan.stderrFd = stderrEnd;
        plan.extraFds = extra;
        // Without a text, textFd is still -1 and the count leaves that fourth entry out.
        plan.extraCount = text ? 4 : 3;
        plan.switchUser = settings.switchUser;
        plan.uid = settings.uid;
        plan.gid = settings.gid;
        if (settings.groups) {
            plan.groups = settings.groups->data();
            plan.groupCount = settings.groups->size();
        }
        // An empty path means the program was not found; this is reported as ENOENT without
        // starting a child.
        result = program.empty() ? ENOENT : m_child.start(plan);
    }
    return result;
}

void Exchange::readAnswer()
{
    unsigned char chunk[512];
    for (;;) {
        const ssize_t n = ::read(m_answerFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        // A read error other than EINTR and EAGAIN is treated like end of file. Closing the
        // descriptor sets it to -1, so it is not read again.
        if (n <= 0) {
            closeFd(m_answerFd);
            break;
        }
        // The count goes on past the capacity while the extra bytes are dropped. An answer of 5000
        // bytes stores 4096 and leaves the count at 5000, which is how answerOverflowed() can
        // tell.
        for (ssize_t i = 0; i < n; ++i, ++m_answerCount) {
            if (m_answerCount < kAnswerCapacity)
                m_answer.data()[m_answerCount] = chunk[i];
        }
    }
    // The stack buffer held answer bytes. A plain memset before the return could be optimised
    // away; this call is not.
    mbedtls_platform_zeroize(chunk, sizeof chunk);
}

void Exchange::readReady()
{
    char chunk[64];
    for (;;) {
        const ssize_t n = ::read(m_readyFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            closeFd(m_readyFd);
            break;
        }
        // Once the 64 bytes are full, room is 0: further output is still read, so the pipe
        // empties, but nothing more is stored.
        const std::size_t room = sizeof m_readyLine - m_readyLength;
        const std::size_t take = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
        std::memcpy(m_readyLine + m_readyLength, chunk, take);
        m_readyLength += take;
    }
    // The test covers the bytes gathered so far, so "rea" followed by "dy\n" in a later read is
    // recognised. Anything after the line is ignored.
    if (m_readyLength >= sizeof kReadyLine - 1 &&
        std::memcmp(m_readyLine, kReadyLine, sizeof kReadyLine - 1) == 0)
        m_ready = true;
}

void Exchange::drainAfterEnd()
{
    // The program is gone; what it wrote is waiting (a descendant that kept a copy may still write:
    // take only what is there now).
    if (m_answerFd >= 0)
        readAnswer();
    if (m_readyFd >= 0)
        readReady();
    // While the drain thread runs it is the one reader of standard error; a second one here could
    // take pieces of a line out of order.
    if (m_stderrFd >= 0 && !m_drainThread.joinable() && !m_tail.readFrom(m_stderrFd))
        closeFd(m_stderrFd);
}

namespace {
// Without a pidfd the end is noticed by looking again this often.
constexpr int kReapPollMs = 5;
} // namespace

std::size_t Exchange::watched(int cancelFd, bool untilReady, int* fds) const
{
    // The answer (at most a few KiB, well within a pipe) is read once the program has ended, and the
    // ready line only when the call waits for it: each wake-up costs a time slice on a busy machine.
    // An ending program is waited for whatever cancels come.
    const bool ending = m_endStage != EndStage::None;
    // An entry of -1 means not watched and is skipped below. Standard error is left out while the
    // drain thread has it and returns to the set once that thread is joined.
    const int candidates[kMaxWatched] = {m_child.ended() ? -1 : m_child.pidfd(), ending ? -1 : cancelFd,
                                         !ending && untilReady ? m_readyFd : -1,
                                         m_drainThread.joinable() ? -1 : m_stderrFd};
    std::size_t count = 0;
    for (int fd : candidates) {
        if (fd >= 0)
            fds[count++] = fd;
    }
    return count;
}

int Exchange::wakeMs(const Deadline& deadline) const
{
    // During the bounded end the stage's deadline replaces the call's own, so a caller's loop
    // wakes in time for the next signal.
    int wait = m_endStage != EndStage::None ? m_stageDeadline.remainingMs() : deadline.remainingMs();
    // With no pidfd no descriptor reports the exit, so the wait is capped: 200 ms or no limit
    // becomes 5, while 3 stays 3.
    if (m_child.started() && !m_child.ended() && m_child.pidfd() < 0 && (wait < 0 || wait > kReapPollMs))
        wait = kReapPollMs;
    return wait;
}

Exchange::Polled Exchange::pollOnce(const Deadline& deadline, int cancelFd, bool untilReady, int waitMs)
{
    int watchedFds[kMaxWatched];
    const std::size_t count = watched(cancelFd, untilReady, watchedFds);
    pollfd fds[kMaxWatched];
    for (std::size_t i = 0; i < count; ++i)
        fds[i] = {watchedFds[i], POLLIN, 0};
    int wait = wakeMs(deadline);
    // The shorter of the two waits wins, a negative one counting as no limit.
    if (waitMs >= 0 && (wait < 0 || waitMs < wait))
        wait = waitMs;
    // An interrupted poll is not a failure: the revents stay 0, the loop below finds nothing and
    // the caller's next round computes the wait afresh.
    if (::poll(fds, count, wait) < 0 && errno != EINTR) {
        m_systemError = errno;
        return Polled::Failed;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // POLLHUP counts as readable because a pipe whose writers are gone may report only that.
        // The read then finds the end and closes the descriptor; left open, it would wake every
        // later poll at once. The pidfd needs no read here: settled() notices the exit.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const int fd = fds[i].fd;
        if (fd == cancelFd) {
            std::uint64_t value;
            // Empties the descriptor so that this cancel does not also stop the next call. The
            // loop ends when a read finds nothing, so cancelFd must be non-blocking.
            while (::read(cancelFd, &value, sizeof value) > 0) {
            }
            return Polled::Cancelled;
        }
        if (fd == m_readyFd)
            readReady();
        else if (fd == m_stderrFd && !m_tail.readFrom(m_stderrFd))
            closeFd(m_stderrFd);
    }
    return Polled::Quiet;
}

Exchange::Stop Exchange::settled(bool untilReady)
{
    // The end is tested before readiness: a program that wrote its ready line and then exited is
    // reported as Ended. Draining here makes the answer complete before the caller sees that stop.
    if (m_child.poll()) {
        drainAfterEnd();
        return Stop::Ended;
    }
    return untilReady && m_ready ? Stop::Ready : Stop::Pending;
}

Exchange::Stop Exchange::step(const Deadline& deadline, int cancelFd, bool untilReady, int waitMs)
{
    // Checked before waiting, so a program that has already ended or is ready is reported even
    // when the deadline has passed.
    if (const Stop stop = settled(untilReady); stop != Stop::Pending)
        return stop;
    switch (pollOnce(deadline, cancelFd, untilReady, waitMs)) {
    case Polled::Cancelled:
        // Returned without another look at the program, so a cancel wins over an exit noticed by
        // the same poll.
        return Stop::Aborted;
    case Polled::Failed:
        return Stop::Failed;
    case Polled::Quiet:
        break;
    }
    // Checked again before the deadline, so an end or ready line that arrives in the last moment
    // is not reported as TimedOut.
    if (const Stop stop = settled(untilReady); stop != Stop::Pending)
        return stop;
    return deadline.passed() ? Stop::TimedOut : Stop::Pending;
}

Exchange::Stop Exchange::run(const Deadline& deadline, int cancelFd, bool untilReady)
{
    for (;;) {
        if (const Stop stop = step(deadline, cancelFd, untilReady, -1); stop != Stop::Pending)
            return stop;
    }
}

bool Exchange::sendClose()
{
    if (m_controlFd < 0)
        return false;
    ssize_t n;
    do {
        n = ::send(m_controlFd, kCloseMessage, sizeof kCloseMessage - 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A partial send counts as failure, since the program would not have the whole word. The five
    // letters go without a terminating zero.
    return n == static_cast<ssize_t>(sizeof kCloseMessage - 1);
}

void Exchange::end(int graceMs)
{
    beginEnd(graceMs);
    while (!stepEnd(-1)) {
    }
}

void Exchange::beginEnd(int graceMs)
{
    // Comes first so that this loop watches standard error again; otherwise a program blocked on a
    // full error pipe could not get on with ending.
    stopDraining();
    closeFd(m_controlFd);
    m_endStage = EndStage::Eof;
    m_graceMs = graceMs;
    m_stageDeadline = Deadline(graceMs);
}

bool Exchange::stepEnd(int waitMs)
{
    // A child that was not started counts as ended, else end() would loop without anything to wait
    // for.
    if (!m_child.started() || settled(false) == Stop::Ended)
        return true;
    // At most one stage advances per call. With a grace of 2000 ms the control channel closes at
    // 0, SIGTERM goes at about 2 s, SIGKILL at 4 s and the relay is killed at 6 s. A grace of 0
    // moves on at each call.
    if (m_stageDeadline.passed()) {
        // The next stage: SIGTERM, SIGKILL through the relay, then SIGKILL to the relay itself should
        // it not answer (the program then ends by its parent-death signal).
        switch (m_endStage) {
        case EndStage::None:
        case EndStage::Eof:
            m_child.sendSignal(SIGTERM);
            m_endStage = EndStage::Terminated;
            break;
        case EndStage::Terminated:
            m_child.sendSignal(SIGKILL);
            m_endStage = EndStage::Killed;
            break;
        case EndStage::Killed:
        case EndStage::RelayKilled:
            m_child.killRelay();
            m_endStage = EndStage::RelayKilled;
            break;
        }
        // After the relay is killed there is nothing stronger to send, so the last stage has no
        // deadline: passed() stays false and only the reaping is awaited.
        m_stageDeadline = Deadline(m_endStage == EndStage::RelayKilled ? -1 : m_graceMs);
    }
    (void)pollOnce(m_stageDeadline, -1, false, waitMs);
    return settled(false) == Stop::Ended;
}

int Exchange::startDraining()
{
    // Nothing to drain, or already draining, counts as success, so repeated calls do not start a
    // second thread.
    if (m_stderrFd < 0 || m_drainThread.joinable())
        return 0;
    m_drainStopFd = aboveStandardStreams(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (m_drainStopFd < 0)
        return errno;
    // The thread inherits the mask it is created with: all blocked, the caller's own restored after.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    int error = 0;
    // std::thread reports failure by throwing; it is turned into an errno here so that the
    // caller's signal mask is restored on this path too.
    try {
        m_drainThread = std::thread([this] { drainLoop(); });
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    } catch (...) {
        error = EAGAIN;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0)
        closeFd(m_drainStopFd);
    return error;
}

void Exchange::drainLoop() noexcept
{
    for (;;) {
        // m_stderrFd is read here without a lock. That holds because the other methods leave it
        // alone for as long as the thread is joinable.
        pollfd fds[2] = {{m_drainStopFd, POLLIN, 0}, {m_stderrFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // The stop request is looked at first, so a program that writes without pause cannot keep
        // the thread from seeing it between reads.
        if (fds[0].revents)
            return;
        if (fds[1].revents && !m_tail.readFrom(m_stderrFd))
            return; // at its end: stopDraining() closes it
    }
}

void Exchange::stopDraining() noexcept
{
    if (!m_drainThread.joinable())
        return;
    // The eventfd stays readable once written, so the request is seen even if the thread has not
    // reached its first poll yet.
    const std::uint64_t one = 1;
    (void)!::write(m_drainStopFd, &one, sizeof one);
    try {
        m_drainThread.join();
    } catch (...) {
        // Only a thread that cannot be joined (never the case here) makes join() throw.
        m_drainThread.detach();
    }
    // Closed only after the join: while the thread may still poll this number, another open could
    // be given it.
    closeFd(m_drainStopFd);
}

} // namespace tokenprompt::client
