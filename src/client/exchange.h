// One start of the program over the private channel: its descriptors, the loop that watches them for
// one call, and its bounded end.
#pragma once

#include "client/answerdecoder.h"
#include "client/childprocess.h"
#include "client/deadline.h"
#include "platform/securebuffer.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tokenprompt::client {

// The last line the program wrote on standard error, kept while the rest is read and dropped. Reading
// allocates nothing, so it cannot fail in a destructor or in the drain thread.
class StderrTail
{
public:
    static constexpr std::size_t kLineSize = 512;
    // Takes what is waiting on fd; returns false at its end (or on an error other than EAGAIN).
    bool readFrom(int fd) noexcept;
    // The last non-empty line, or the unfinished line after it, escaped as escapeForLog() does.
    std::string lastLine() const;

private:
    void take(const char* bytes, std::size_t count) noexcept;

    mutable std::mutex m_mutex;
    char m_line[kLineSize] = {};
    std::size_t m_lineLength = 0;
    char m_lastLine[kLineSize] = {};
    std::size_t m_lastLength = 0;
};

// bytes as one line safe to log or show on a terminal: the bytes of control characters (C0, DEL, C1),
// line separators, bidirectional controls and other invisible characters (those a transaction row may
// not hold), and bytes that are not well-formed UTF-8, as \xNN; a backslash as two; nothing else changes.
std::string escapeForLog(const char* bytes, std::size_t count);

// The length of the longest start of an escaped line that fits in limit bytes and ends between whole
// escapes and characters, so that a cut line is still well-formed and unambiguous.
std::size_t escapedPrefixLength(const std::string& line, std::size_t limit);

struct StartSettings
{
    std::string program;                                   // a path, or a name searched in PATH
    const std::vector<std::string>* environment = nullptr; // null: the caller's own
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    const std::vector<gid_t>* groups = nullptr; // the supplementary groups, or none
};

class Exchange
{
public:
    enum class Stop
    {
        Pending,  // none of the others yet (step() only)
        Ended,    // the program ended (and is reaped)
        Ready,    // it wrote its ready line (asked for by untilReady)
        TimedOut, // the deadline passed
        Aborted,  // the cancel descriptor became readable
        Failed,   // poll failed: systemError()
    };
    static constexpr std::size_t kAnswerCapacity = 4096;
    // The most descriptors watched() gives.
    static constexpr std::size_t kMaxWatched = 4;

    Exchange() = default;
    // Ends the program as end() does, if it still runs, and closes everything.
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Starts the program in the given mode with the private channel; text, when given, is read by the
    // program through its text descriptor. Returns 0 or an errno (of the exec too: ENOENT, EACCES).
    int start(const StartSettings& settings, int mode, const std::string* text);
    // One round of the call's loop: waits up to waitMs (< 0: no limit of its own) and never past the
    // deadline for one of the watched descriptors, takes what they have, and says which stop came, or
    // Pending. cancelFd may be -1.
    Stop step(const Deadline& deadline, int cancelFd, bool untilReady, int waitMs);
    // step() until one of the stops.
    Stop run(const Deadline& deadline, int cancelFd, bool untilReady);
    // Writes "close" on the control channel. Never raises SIGPIPE. Returns whether all of it went.
    bool sendClose();
    // The bounded end: end of file on the control channel, up to graceMs for the program to end,
    // then SIGTERM, up to graceMs, then SIGKILL; always reaped. end() waits for all of it;
    // beginEnd() starts it and each stepEnd() waits up to waitMs (< 0: no limit of its own) for the
    // next of its stages, returning true once the program is reaped.
    void end(int graceMs);
    void beginEnd(int graceMs);
    bool stepEnd(int waitMs);

    // What a caller's own loop waits on before the next step() or stepEnd(): the descriptors (at most
    // kMaxWatched, into fds; returns how many), and the milliseconds after which it must step even
    // when none is readable (-1: never).
    std::size_t watched(int cancelFd, bool untilReady, int* fds) const;
    int wakeMs(const Deadline& deadline) const;

    // While a view stays open between calls, a thread drains its standard error. The thread starts
    // with every signal blocked, so that no signal of the caller's is ever handled on it, and no
    // exception leaves it. Returns 0 or errno.
    int startDraining();
    void stopDraining() noexcept;

    const ChildProcess& child() const { return m_child; }
    const unsigned char* answer() const { return m_answer.data(); }
    std::size_t answerCount() const { return m_answerCount; }
    bool answerOverflowed() const { return m_answerCount > kAnswerCapacity; }
    std::string lastErrorLine() const { return m_tail.lastLine(); }
    int systemError() const { return m_systemError; }

private:
    // The stages of the bounded end: what was done last, and the deadline of the next.
    enum class EndStage
    {
        None,       // not ending
        Eof,        // the control channel is closed
        Terminated, // SIGTERM sent
        Killed,     // SIGKILL sent through the relay
        RelayKilled // SIGKILL sent to the relay itself
    };
    enum class Polled
    {
        Quiet,
        Cancelled,
        Failed,
    };
    // One poll() of the watched descriptors, within waitMs and the wake-up time; reads what they have.
    Polled pollOnce(const Deadline& deadline, int cancelFd, bool untilReady, int waitMs);
    // Ended or Ready when the program has ended or (untilReady) is ready, else Pending.
    Stop settled(bool untilReady);
    void readAnswer();
    void readReady();
    void drainAfterEnd();
    void drainLoop() noexcept;

    ChildProcess m_child;
    int m_answerFd = -1;
    int m_controlFd = -1;
    int m_readyFd = -1;
    int m_stderrFd = -1;
    SecureBuffer<kAnswerCapacity> m_answer;
    std::size_t m_answerCount = 0;
    char m_readyLine[64] = {}; // no allocation: read on the way to a bounded end, in a destructor too
    std::size_t m_readyLength = 0;
    bool m_ready = false;
    StderrTail m_tail;
    int m_systemError = 0;
    std::thread m_drainThread;
    int m_drainStopFd = -1;
    EndStage m_endStage = EndStage::None;
    int m_graceMs = 0;
    Deadline m_stageDeadline{-1};
};

} // namespace tokenprompt::client
