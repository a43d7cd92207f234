// libtokenprompt-client: the C interface over the private channel. No exception leaves this file:
// every entry point catches them and answers TP_SYSTEM_ERROR (ENOMEM), -1 or NULL.
#include "tokenprompt/client.h"

#include "client/answerdecoder.h"
#include "client/calldescriptor.h"
#include "client/descriptors.h"
#include "client/exchange.h"
#include "client/rowencoder.h"
#include "client/session.h"

#include "channel/pinkey.h"
#include "platform/securebuffer.h"
#include "tokenprompt_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <mbedtls/platform_util.h>

#define TP_EXPORT extern "C" __attribute__((visibility("default")))

using namespace tokenprompt;
using namespace tokenprompt::client;

struct tp_client
{
    pid_t creator = ::getpid(); // the process the handle belongs to: not a child forked from it
    std::string program = TP_CLIENT_DEFAULT_PROGRAM;
    std::string keyFile = config::kKeyFile;
    bool ownEnvironment = false;
    std::vector<std::string> environment;
    SessionTarget session;
    bool sessionNamed = false; // tp_client_use_session named the session (else: seat0's active one)
    std::string sessionName;
    UserTarget user; // tp_client_set_user named an account other than the caller's
    // The PIN dialogs' texts; the error line is for the next PIN dialog only.
    PinTexts pinTexts;
    int cancelFd = -1;

    int exitStatus = -1;
    int endingSignal = 0;
    int systemErrno = 0;
    char errorLine[StderrTail::kLineSize + 1] = {};
    std::unique_ptr<Exchange> view;
    tp_call* call = nullptr; // the call started and not done yet
};

namespace {

enum class CallKind
{
    Pin,       // a PIN dialog: the answer deciphered into the caller's buffers
    Notice,    // a notice box, waited out
    Chooser,   // the file chooser: the path into the caller's buffer
    OpenView,  // a status view, until it is ready; it then stays with the handle
    CloseView, // the handle's status view, until it has ended on "close"
};

enum class Phase
{
    Running, // the program runs and the call waits for its answer, its end or its ready line
    Ending,  // the bounded end after a timeout, a cancel or a failure
    Done,    // result holds the call's result
};

} // namespace

// One call: started by tp_call_start_*, stepped by tp_call_process until done, then freed. Each
// blocking call is one of these, processed without a limit.
struct tp_call
{
    explicit tp_call(tp_client* owner) : client(owner) {}

    tp_client* client; // null once the handle is freed (the call is done then)
    pid_t creator = ::getpid();
    CallKind kind = CallKind::Notice;
    char* first = nullptr; // the PIN (the old PIN of a change), or the chosen path
    std::size_t firstSize = 0;
    char* second = nullptr; // the new PIN of a change
    std::size_t secondSize = 0;
    tokenprompt::SecureBuffer<tokenprompt::kDes3KeySize> key;
    std::unique_ptr<tokenprompt::client::Exchange> exchange;
    tokenprompt::client::Deadline deadline{-1};
    bool untilReady = false;
    Phase phase = Phase::Done;
    tp_result result = TP_SYSTEM_ERROR;
    std::string endLine; // what the call's error line says once its program is ended, if not its own
    // Made only for a call the caller drives itself (tp_call_fd).
    std::unique_ptr<tokenprompt::client::CallDescriptor> descriptor;
};

namespace {

constexpr int kModeVerify = 9;
constexpr int kModeSet = 10;
constexpr int kModeChange = 14;
constexpr int kModePressOk = 11;
constexpr int kModeTransaction = 13;
constexpr int kModeKeyGeneration = 2057;
constexpr int kModeChooser = 2058;
constexpr int kStatusCannotShow = 1;
constexpr int kStatusChooserCancelled = 255;
// The largest code page the text descriptor carries (kCodePageDigits digits).
constexpr int kMaxCodePage = 99999;
static_assert(kCodePageDigits == 5, "kMaxCodePage has kCodePageDigits digits");

void setErrorLine(tp_client* client, const std::string& line)
{
    const std::size_t n = escapedPrefixLength(line, sizeof client->errorLine - 1);
    std::memcpy(client->errorLine, line.data(), n);
    client->errorLine[n] = '\0';
}

// Takes every cancel made so far; returns whether there was one.
bool takeCancels(tp_client* client)
{
    std::uint64_t pending = 0;
    bool any = false;
    while (::read(client->cancelFd, &pending, sizeof pending) > 0)
        any = true;
    return any;
}

// A new call forgets the last one's end. A cancel made before it starts stays: the call's loop watches
// the cancel descriptor from its first poll on, so a cancel at any instant up to the call's end ends it.
void beginCall(tp_client* client)
{
    client->exitStatus = -1;
    client->endingSignal = 0;
    client->systemErrno = 0;
    client->errorLine[0] = '\0';
}

// Sets the call's errno along with its result. An error of 0 becomes EIO, so that
// tp_client_errno() names some cause.
tp_result systemError(tp_client* client, int error)
{
    client->systemErrno = error != 0 ? error : EIO;
    return TP_SYSTEM_ERROR;
}

// A bad argument: the call's error line says which and why.
tp_result invalid(tp_client* client, const std::string& why)
{
    if (client)
        setErrorLine(client, why);
    return TP_INVALID;
}

const char* describe(TextProblem problem)
{
    switch (problem) {
    case TextProblem::None:
        break;
    case TextProblem::Missing:
        return "missing (a null pointer, or empty)";
    case TextProblem::NotUtf8:
        return "not well-formed UTF-8";
    case TextProblem::ControlCharacter:
        return "holds a control character (C0, DEL, C1, a line or paragraph separator or a bidirectional "
               "control)";
    case TextProblem::BlankRun:
        return "holds two blanks in a row, which the view shows as a mark";
    case TextProblem::ColonInLabel:
        return "the label holds a ':'";
    case TextProblem::MarkerInText:
        return "holds the word \"black\", the view's emphasis marker";
    case TextProblem::TooLong:
        return "too long for the view to show whole (a field of at most 1024 UTF-16 units, a line of at "
               "most 2046 bytes)";
    case TextProblem::TooManyRows:
        return "more rows than the view takes";
    case TextProblem::Reserved:
        return "flags holds a reserved bit (only TP_ROW_EMPHASISED is known)";
    }
    return "cannot be shown as given";
}

// Copies what the accessors return out of the exchange, which is often a local of the call. The
// child must have been reaped before, as its status and signal are set only then.
void recordEnd(tp_client* client, const Exchange& exchange)
{
    client->exitStatus = exchange.child().exitStatus();
    client->endingSignal = exchange.child().endingSignal();
    setErrorLine(client, exchange.lastErrorLine());
}

StartSettings startSettings(const tp_client* client)
{
    StartSettings settings;
    settings.program = client->program;
    // Another account never gets the caller's own environment: without one given, it gets none.
    const bool otherAccount = client->session.active || client->user.active;
    settings.environment = client->ownEnvironment || otherAccount ? &client->environment : nullptr;
    settings.switchUser = otherAccount;
    if (client->user.active) {
        settings.uid = client->user.uid;
        settings.gid = client->user.gid;
        settings.groups = &client->user.groups;
    } else {
        settings.uid = client->session.uid;
        settings.gid = client->session.gid;
        settings.groups = &client->session.groups;
    }
    return settings;
}

// How a program that ended by itself, without an answer the caller reads, ended.
tp_result classifyEnd(const Exchange& exchange)
{
    const ChildProcess& child = exchange.child();
    // The signal comes first because the exit status is -1 when a signal ended the child. Status 1
    // gives TP_CANNOT_SHOW; 0 gives TP_DIED like the rest, since the program ended without an
    // answer.
    if (child.endingSignal() != 0)
        return TP_DIED;
    return child.exitStatus() == kStatusCannotShow ? TP_CANNOT_SHOW : TP_DIED;
}

// The call is done: its result is fixed, the program reaped (or, for a view, kept by the handle), and
// every cancel made so far taken, so that none is left for the next call. A call refused before it
// was registered with its handle (TP_INVALID, TP_BUSY) takes none.
void finish(tp_call* call, tp_result result)
{
    call->result = result;
    call->phase = Phase::Done;
    call->exchange.reset();
    call->key.wipe();
    if (call->client && call->client->call == call) {
        (void)takeCancels(call->client);
        call->client->call = nullptr;
    }
}

// A handle and its calls belong to the process that made them. A child forked from it holds copies of
// their descriptors (the answer pipe, the view's control channel, the relay's socket): used there, they
// would take the parent's answer, end the parent's view or report an end the parent never saw. In such a
// child every call fails with ECHILD, a cancel does nothing, and freeing releases nothing (the copies
// are close-on-exec, and end with the child).
bool inForkedChild(pid_t creator)
{
    return ::getpid() != creator;
}

tp_result forkedChildError(tp_client* client)
{
    client->systemErrno = ECHILD;
    (void)std::snprintf(
        client->errorLine, sizeof client->errorLine,
        "the handle belongs to process %ld, which made it: a forked child makes a handle of its own",
        static_cast<long>(client->creator));
    return TP_SYSTEM_ERROR;
}

tp_result outOfMemory(tp_client* client)
{
    client->systemErrno = ENOMEM;
    std::strcpy(client->errorLine, "out of memory");
    return TP_SYSTEM_ERROR;
}

// The call's program is ended in bounded time; the call is done with result once it is reaped.
void beginEnd(tp_call* call, tp_result result)
{
    call->result = result;
    call->phase = Phase::Ending;
    call->exchange->beginEnd(TP_KILL_GRACE_MS);
}

// Registers the call with its handle, which then serves no other call until this one is done. False
// when the call is done already: refused (TP_BUSY) or aborted by a cancel made before it.
bool admit(tp_call* call)
{
    tp_client* client = call->client;
    if (client->view || client->call) {
        finish(call, TP_BUSY);
        return false;
    }
    client->call = call;
    if (takeCancels(client)) {
        finish(call, TP_ABORTED);
        return false;
    }
    return true;
}

// Starts the program for an admitted call; the call then runs, or is done with TP_SYSTEM_ERROR.
void launch(tp_call* call, int mode, const std::string* text, int timeoutMs, bool untilReady)
{
    tp_client* client = call->client;
    call->deadline = Deadline(timeoutMs);
    call->untilReady = untilReady;
    if (client->session.active) {
        if (const int error = recheckSessionTarget(
                client->sessionNamed ? client->sessionName.c_str() : nullptr, &client->session)) {
            const char* why =
                error == EPERM ? ": the caller is no longer root, which a session of another user needs"
                : client->sessionNamed ? ": no longer open"
                                       : ": no longer open, or no longer seat0's active session";
            setErrorLine(client, "session " + client->session.sessionId + why);
            finish(call, systemError(client, error));
            return;
        }
        client->environment = client->session.environment;
    }
    call->exchange = std::make_unique<Exchange>();
    const int error = call->exchange->start(startSettings(client), mode, text);
    if (error != 0) {
        // "program ..." here, "key file ..." from the key file's check: ENOENT and EACCES name which.
        if (error == EMFILE)
            setErrorLine(client,
                         "no descriptor left: a call needs a descriptor limit (RLIMIT_NOFILE) of at least " +
                             std::to_string(ChildProcess::kDescriptorLimitNeeded) +
                             " and a few free descriptors below it");
        else
            setErrorLine(client, "program " + client->program + ": " + std::strerror(error));
        finish(call, systemError(client, error));
        return;
    }
    call->phase = Phase::Running;
}

tp_result pinResult(tp_call* call)
{
    tp_client* client = call->client;
    const Exchange& exchange = *call->exchange;
    if (exchange.answerCount() == 0)
        return classifyEnd(exchange);
    const std::size_t count = exchange.answerOverflowed() ? 0 : exchange.answerCount();
    switch (decodeAnswer(call->second ? AnswerKind::ChangePin : AnswerKind::Pin, call->key.data(),
                         exchange.answer(), count, call->first, call->firstSize, call->second,
                         call->secondSize)) {
    case Decoded::Pin:
        return TP_ANSWERED;
    case Decoded::Cancelled:
        return TP_CANCELLED;
    case Decoded::Malformed:
        break;
    }
    setErrorLine(client, "the answer could not be read: another key, or not an answer of this dialog");
    return systemError(client, EPROTO);
}

tp_result chooserResult(tp_call* call)
{
    tp_client* client = call->client;
    const Exchange& exchange = *call->exchange;
    if (client->endingSignal == 0 && client->exitStatus == kStatusChooserCancelled)
        return TP_CANCELLED;
    const std::size_t count = exchange.answerCount();
    if (client->endingSignal != 0 || client->exitStatus != 0 || count == 0)
        return classifyEnd(exchange);
    // A path was chosen: one that does not fit is the caller's buffer's problem, not a death.
    if (exchange.answerOverflowed() || count >= call->firstSize)
        return invalid(client, "the chosen path (" + std::to_string(count) + " bytes) does not fit in " +
                                   std::to_string(call->firstSize) + " bytes with its terminating zero");
    if (std::memchr(exchange.answer(), 0, count)) {
        setErrorLine(client, "the chosen path holds a zero byte: not an answer of the chooser");
        return systemError(client, EPROTO);
    }
    std::memcpy(call->first, exchange.answer(), count);
    call->first[count] = '\0';
    return TP_ANSWERED;
}

// The program ended by itself, or (a view being opened) it is ready.
void complete(tp_call* call, Exchange::Stop stop)
{
    tp_client* client = call->client;
    Exchange& exchange = *call->exchange;
    if (stop == Exchange::Stop::Ready) {
        if (const int error = exchange.startDraining()) {
            call->endLine = std::string("cannot start the thread that reads the view's standard error: ") +
                            std::strerror(error);
            beginEnd(call, systemError(client, error));
            return;
        }
        client->view = std::move(call->exchange);
        finish(call, TP_ANSWERED);
        return;
    }
    recordEnd(client, exchange);
    const bool cleanExit = client->endingSignal == 0 && client->exitStatus == 0;
    switch (call->kind) {
    case CallKind::Pin:
        finish(call, pinResult(call));
        return;
    case CallKind::Notice:
        finish(call, cleanExit ? TP_ANSWERED : classifyEnd(exchange));
        return;
    case CallKind::Chooser:
        finish(call, chooserResult(call));
        return;
    case CallKind::OpenView:
        finish(call, classifyEnd(exchange));
        return;
    case CallKind::CloseView:
        finish(call, cleanExit ? TP_ANSWERED : TP_DIED);
        return;
    }
}

// One round of a running or ending call, waiting up to waitMs (< 0: no limit of its own).
void step(tp_call* call, int waitMs)
{
    tp_client* client = call->client;
    if (call->phase == Phase::Ending) {
        if (call->exchange->stepEnd(waitMs)) {
            recordEnd(client, *call->exchange);
            if (!call->endLine.empty())
                setErrorLine(client, call->endLine);
            finish(call, call->result);
        }
        return;
    }
    const Exchange::Stop stop =
        call->exchange->step(call->deadline, client->cancelFd, call->untilReady, waitMs);
    switch (stop) {
    case Exchange::Stop::Pending:
        return;
    case Exchange::Stop::Ended:
    case Exchange::Stop::Ready:
        complete(call, stop);
        return;
    case Exchange::Stop::TimedOut:
        beginEnd(call, TP_TIMED_OUT);
        return;
    case Exchange::Stop::Aborted:
        beginEnd(call, TP_ABORTED);
        return;
    case Exchange::Stop::Failed:
        beginEnd(call, systemError(client, call->exchange->systemError()));
        return;
    }
}

// The caller's descriptor follows the call: what it waits on now and when it must step again; a done
// call's stays readable.
void follow(tp_call* call)
{
    if (!call->descriptor)
        return;
    if (call->phase == Phase::Done) {
        call->descriptor->watch(nullptr, 0, 0);
        return;
    }
    int fds[Exchange::kMaxWatched];
    const std::size_t count = call->exchange->watched(call->client->cancelFd, call->untilReady, fds);
    call->descriptor->watch(fds, count, call->exchange->wakeMs(call->deadline));
}

// Steps the call for up to waitMs (< 0: until it is done). TP_PENDING while it is not done.
tp_result process(tp_call* call, int waitMs) noexcept
{
    try {
        const Deadline limit(waitMs);
        while (call->phase != Phase::Done) {
            step(call, limit.remainingMs());
            if (call->phase != Phase::Done && limit.passed())
                break;
        }
    } catch (...) {
        // Only std::bad_alloc (the error line of an end): the program is ended, and the call fails.
        call->exchange.reset();
        finish(call, call->client ? outOfMemory(call->client) : TP_SYSTEM_ERROR);
    }
    follow(call);
    return call->phase == Phase::Done ? call->result : TP_PENDING;
}

// A call that is not done is ended now, as a cancel would end it (TP_ABORTED), in bounded time.
void endNow(tp_call* call) noexcept
{
    if (call->phase == Phase::Running)
        beginEnd(call, TP_ABORTED);
    (void)process(call, -1);
}

// A new call of the given kind on client, its last call's end forgotten; with a descriptor of its own
// when the caller drives it. setup admits and launches it (or finishes it at once). NULL with errno
// when client is NULL (EINVAL) or out of memory or descriptors (ENOMEM, EMFILE).
template <typename Setup>
tp_call* newCall(tp_client* client, CallKind kind, bool driven, Setup setup) noexcept
{
    if (!client) {
        errno = EINVAL;
        return nullptr;
    }
    if (inForkedChild(client->creator)) {
        (void)forkedChildError(client);
        errno = ECHILD;
        return nullptr;
    }
    std::unique_ptr<tp_call> call;
    try {
        beginCall(client);
        call = std::make_unique<tp_call>(client);
        call->kind = kind;
        if (driven) {
            call->descriptor = std::make_unique<CallDescriptor>();
            if (const int error = call->descriptor->open()) {
                errno = error;
                return nullptr;
            }
        }
        setup(call.get());
    } catch (...) {
        // Only std::bad_alloc: a call made already is done with TP_SYSTEM_ERROR, its program ended; one
        // the caller drives needs its descriptor for that.
        if (!call || (driven && !call->descriptor)) {
            errno = ENOMEM;
            return nullptr;
        }
        call->exchange.reset();
        finish(call.get(), outOfMemory(client));
    }
    follow(call.get());
    return call.release();
}

void freeCall(tp_call* call) noexcept
{
    if (!call || inForkedChild(call->creator))
        return;
    endNow(call);
    delete call;
}

// A blocking call: its call started without a descriptor and processed until done.
tp_result blocking(tp_client* client, tp_call* call) noexcept
{
    if (!call) {
        if (client && inForkedChild(client->creator))
            return forkedChildError(client);
        return client ? outOfMemory(client) : TP_INVALID;
    }
    const tp_result result = process(call, -1);
    freeCall(call);
    return result;
}

tp_call* startPin(tp_client* client, int mode, char* first, std::size_t firstSize, char* second,
                  std::size_t secondSize, int timeoutMs, bool driven)
{
    const bool change = mode == kModeChange;
    if (first)
        mbedtls_platform_zeroize(first, firstSize);
    if (second)
        mbedtls_platform_zeroize(second, secondSize);
    return newCall(client, CallKind::Pin, driven, [&](tp_call* call) {
        const std::string texts = encodePinTexts(client->pinTexts);
        const char* const names[2] = {change ? "old_pin" : "pin", "new_pin"};
        char* const buffers[2] = {first, second};
        const std::size_t sizes[2] = {firstSize, secondSize};
        for (int i = 0; i < (change ? 2 : 1); ++i) {
            if (!buffers[i])
                return finish(call, invalid(client, std::string(names[i]) + " is NULL"));
            if (sizes[i] < TP_PIN_BUFFER_SIZE)
                return finish(call, invalid(client, std::string(names[i]) + ": " + std::to_string(sizes[i]) +
                                                        " bytes; a PIN buffer needs at least " +
                                                        std::to_string(TP_PIN_BUFFER_SIZE)));
        }
        call->first = first;
        call->firstSize = firstSize;
        call->second = change ? second : nullptr;
        call->secondSize = change ? secondSize : 0;
        if (!admit(call))
            return;
        std::string problem;
        errno = 0;
        if (!readKeyFile(client->keyFile.c_str(), call->key.data(), &problem)) {
            const int error = errno != 0 ? errno : EINVAL;
            setErrorLine(client, problem);
            return finish(call, systemError(client, error));
        }
        // An error line belongs to the one dialog it was set for, whatever that dialog's result: a later
        // one never shows a stale line. A call refused before the program starts leaves it for the next.
        client->pinTexts.error.clear();
        launch(call, mode, texts.empty() ? nullptr : &texts, timeoutMs, false);
    });
}

tp_call* startNotice(tp_client* client, int mode, int timeoutMs, bool driven)
{
    return newCall(client, CallKind::Notice, driven, [&](tp_call* call) {
        const int notNotices[] = {kModeVerify,      kModeSet,           kModeChange, kModePressOk,
                                  kModeTransaction, kModeKeyGeneration, kModeChooser};
        if (std::find(std::begin(notNotices), std::end(notNotices), mode) != std::end(notNotices))
            return finish(call, invalid(client, "mode " + std::to_string(mode) + " is not a notice"));
        if (admit(call))
            launch(call, mode, nullptr, timeoutMs, false);
    });
}

tp_call* startChooser(tp_client* client, char* path, std::size_t pathSize, int timeoutMs, bool driven)
{
    if (path && pathSize > 0)
        path[0] = '\0';
    return newCall(client, CallKind::Chooser, driven, [&](tp_call* call) {
        if (!path || pathSize == 0)
            return finish(call, invalid(client, "path is NULL or path_size 0"));
        call->first = path;
        call->firstSize = pathSize;
        if (admit(call))
            launch(call, kModeChooser, nullptr, timeoutMs, false);
    });
}

tp_call* startTransaction(tp_client* client, const tp_row* rows, std::size_t rowCount, int timeoutMs,
                          bool driven)
{
    return newCall(client, CallKind::OpenView, driven, [&](tp_call* call) {
        std::string text;
        std::size_t badRow = 0;
        const TextProblem problem = encodeTransactionRows(rows, rowCount, text, &badRow);
        if (problem == TextProblem::TooManyRows)
            return finish(call, invalid(client, std::to_string(rowCount) + " rows: at most " +
                                                    std::to_string(kMaxRows)));
        if (problem == TextProblem::Missing && !rows)
            return finish(call, invalid(client, "rows is NULL"));
        if (problem != TextProblem::None)
            return finish(call,
                          invalid(client, "rows[" + std::to_string(badRow) + "]: " + describe(problem)));
        if (admit(call))
            launch(call, kModeTransaction, &text, timeoutMs, true);
    });
}

tp_call* startPressOk(tp_client* client, const char* prompt, int timeoutMs, bool driven)
{
    return newCall(client, CallKind::OpenView, driven, [&](tp_call* call) {
        if (const TextProblem problem = prompt ? checkPromptText(prompt) : TextProblem::None;
            problem != TextProblem::None)
            return finish(call, invalid(client, std::string("prompt: ") + describe(problem)));
        // An empty text gives the built-in prompt; the program never looks for a prompt file.
        const std::string text = prompt ? prompt : "";
        if (admit(call))
            launch(call, kModePressOk, &text, timeoutMs, true);
    });
}

tp_call* startKeyGeneration(tp_client* client, int timeoutMs, bool driven)
{
    return newCall(client, CallKind::OpenView, driven, [&](tp_call* call) {
        if (admit(call))
            launch(call, kModeKeyGeneration, nullptr, timeoutMs, true);
    });
}

tp_call* startViewClose(tp_client* client, int timeoutMs, bool driven)
{
    return newCall(client, CallKind::CloseView, driven, [&](tp_call* call) {
        if (!client->view)
            return finish(call, invalid(client, "no status view is open"));
        if (client->call)
            return finish(call, TP_BUSY);
        // The view becomes this call's: whatever its result, the handle has no view after it.
        call->exchange = std::move(client->view);
        client->call = call;
        call->deadline = Deadline(timeoutMs);
        call->exchange->stopDraining();
        (void)call->exchange->sendClose(); // a view that is gone already is reaped all the same
        call->phase = Phase::Running;
    });
}

int setString(std::string& target, const char* value) noexcept
{
    if (!value || !*value) {
        errno = EINVAL;
        return -1;
    }
    try {
        target = value;
        return 0;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int setPinText(tp_client* client, std::string PinTexts::*field, const char* text) noexcept
{
    if (!client || (text && *text && checkPinText(text) != TextProblem::None)) {
        errno = EINVAL;
        return -1;
    }
    try {
        client->pinTexts.*field = text ? text : "";
        return 0;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

} // namespace

TP_EXPORT tp_client* tp_client_new(void)
{
    // The handle's strings allocate as it is built: out of memory there is NULL, never an exception.
    try {
        std::unique_ptr<tp_client> client(new tp_client);
        client->cancelFd = aboveStandardStreams(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (client->cancelFd < 0)
            return nullptr;
        return client.release();
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

TP_EXPORT void tp_client_free(tp_client* client)
{
    if (!client || inForkedChild(client->creator))
        return;
    // A call in progress ends as cancelled and stays done, apart from the handle, until tp_call_free.
    if (tp_call* call = client->call) {
        endNow(call);
        call->client = nullptr;
    }
    if (client->view)
        (void)tp_view_close(client, TP_KILL_GRACE_MS);
    client->view.reset();
    ::close(client->cancelFd);
    delete client;
}

TP_EXPORT int tp_client_set_program(tp_client* client, const char* path)
{
    return client ? setString(client->program, path) : (errno = EINVAL, -1);
}

TP_EXPORT int tp_client_set_key_file(tp_client* client, const char* path)
{
    return client ? setString(client->keyFile, path) : (errno = EINVAL, -1);
}

TP_EXPORT int tp_client_set_environment(tp_client* client, const char* const* envp)
{
    if (!client || client->session.active) {
        errno = EINVAL;
        return -1;
    }
    try {
        // Built aside and swapped in when complete, so running out of memory halfway leaves the
        // old environment. A null envp and one without entries both give an empty copy; only the
        // second sets ownEnvironment, and the program then gets no variables but the channel's.
        std::vector<std::string> copy;
        for (const char* const* entry = envp; entry && *entry; ++entry)
            copy.emplace_back(*entry);
        client->environment.swap(copy);
        client->ownEnvironment = envp != nullptr;
        return 0;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

TP_EXPORT int tp_client_use_session(tp_client* client, const char* session_id)
{
    if (!client) {
        errno = EINVAL;
        return -1;
    }
    if (client->user.active) {
        errno = EINVAL; // one way to name the account at a time
        return -1;
    }
    try {
        SessionTarget target;
        if (const int error = findSessionTarget(session_id, &target)) {
            errno = error;
            return -1;
        }
        client->sessionName = session_id ? session_id : "";
        client->sessionNamed = session_id != nullptr;
        client->session = target;
        client->environment = target.environment;
        return 0;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

TP_EXPORT int tp_client_set_user(tp_client* client, uid_t uid)
{
    if (!client || client->session.active) {
        errno = EINVAL;
        return -1;
    }
    try {
        UserTarget target;
        if (const int error = findUserTarget(uid, &target)) {
            errno = error;
            return -1;
        }
        client->user = std::move(target);
        return 0;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

TP_EXPORT int tp_client_set_pin_prompt(tp_client* client, const char* prompt)
{
    return setPinText(client, &PinTexts::prompt, prompt);
}

TP_EXPORT int tp_client_set_pin_error(tp_client* client, const char* error)
{
    return setPinText(client, &PinTexts::error, error);
}

TP_EXPORT int tp_client_set_pin_language(tp_client* client, int code_page)
{
    if (!client || code_page < 0 || code_page > kMaxCodePage) {
        errno = EINVAL;
        return -1;
    }
    client->pinTexts.codePage = static_cast<unsigned long>(code_page);
    return 0;
}

TP_EXPORT void tp_client_cancel(tp_client* client)
{
    if (!client || inForkedChild(client->creator))
        return;
    const int savedErrno = errno;
    const std::uint64_t one = 1;
    (void)!::write(client->cancelFd, &one, sizeof one);
    errno = savedErrno;
}

TP_EXPORT int tp_client_exit_status(const tp_client* client)
{
    return client ? client->exitStatus : -1;
}

TP_EXPORT int tp_client_signal(const tp_client* client)
{
    return client ? client->endingSignal : 0;
}

// Points into the client: the text changes with the next call and is gone after tp_client_free().
TP_EXPORT const char* tp_client_error(const tp_client* client)
{
    return client ? client->errorLine : "";
}

TP_EXPORT int tp_client_errno(const tp_client* client)
{
    return client ? client->systemErrno : 0;
}

TP_EXPORT tp_result tp_verify_pin(tp_client* client, char* pin, size_t pin_size, int timeout_ms)
{
    return blocking(client, startPin(client, kModeVerify, pin, pin_size, nullptr, 0, timeout_ms, false));
}

TP_EXPORT tp_result tp_set_pin(tp_client* client, char* new_pin, size_t new_size, int timeout_ms)
{
    return blocking(client, startPin(client, kModeSet, new_pin, new_size, nullptr, 0, timeout_ms, false));
}

TP_EXPORT tp_result tp_change_pin(tp_client* client, char* old_pin, size_t old_size, char* new_pin,
                                  size_t new_size, int timeout_ms)
{
    return blocking(client,
                    startPin(client, kModeChange, old_pin, old_size, new_pin, new_size, timeout_ms, false));
}

TP_EXPORT void tp_wipe(void* buffer, size_t size)
{
    if (buffer)
        mbedtls_platform_zeroize(buffer, size);
}

TP_EXPORT tp_result tp_notice(tp_client* client, int mode, int timeout_ms)
{
    return blocking(client, startNotice(client, mode, timeout_ms, false));
}

TP_EXPORT tp_result tp_choose_file(tp_client* client, char* path, size_t path_size, int timeout_ms)
{
    return blocking(client, startChooser(client, path, path_size, timeout_ms, false));
}

TP_EXPORT tp_result tp_view_transaction(tp_client* client, const tp_row* rows, size_t row_count,
                                        int timeout_ms)
{
    return blocking(client, startTransaction(client, rows, row_count, timeout_ms, false));
}

TP_EXPORT tp_result tp_view_press_ok(tp_client* client, const char* prompt, int timeout_ms)
{
    return blocking(client, startPressOk(client, prompt, timeout_ms, false));
}

TP_EXPORT tp_result tp_view_key_generation(tp_client* client, int timeout_ms)
{
    return blocking(client, startKeyGeneration(client, timeout_ms, false));
}

TP_EXPORT tp_result tp_view_close(tp_client* client, int timeout_ms)
{
    return blocking(client, startViewClose(client, timeout_ms, false));
}

TP_EXPORT tp_call* tp_call_start_verify_pin(tp_client* client, char* pin, size_t pin_size, int timeout_ms)
{
    return startPin(client, kModeVerify, pin, pin_size, nullptr, 0, timeout_ms, true);
}

TP_EXPORT tp_call* tp_call_start_set_pin(tp_client* client, char* new_pin, size_t new_size, int timeout_ms)
{
    return startPin(client, kModeSet, new_pin, new_size, nullptr, 0, timeout_ms, true);
}

TP_EXPORT tp_call* tp_call_start_change_pin(tp_client* client, char* old_pin, size_t old_size, char* new_pin,
                                            size_t new_size, int timeout_ms)
{
    return startPin(client, kModeChange, old_pin, old_size, new_pin, new_size, timeout_ms, true);
}

TP_EXPORT tp_call* tp_call_start_notice(tp_client* client, int mode, int timeout_ms)
{
    return startNotice(client, mode, timeout_ms, true);
}

TP_EXPORT tp_call* tp_call_start_choose_file(tp_client* client, char* path, size_t path_size, int timeout_ms)
{
    return startChooser(client, path, path_size, timeout_ms, true);
}

TP_EXPORT tp_call* tp_call_start_view_transaction(tp_client* client, const tp_row* rows, size_t row_count,
                                                  int timeout_ms)
{
    return startTransaction(client, rows, row_count, timeout_ms, true);
}

TP_EXPORT tp_call* tp_call_start_view_press_ok(tp_client* client, const char* prompt, int timeout_ms)
{
    return startPressOk(client, prompt, timeout_ms, true);
}

TP_EXPORT tp_call* tp_call_start_view_key_generation(tp_client* client, int timeout_ms)
{
    return startKeyGeneration(client, timeout_ms, true);
}

TP_EXPORT tp_call* tp_call_start_view_close(tp_client* client, int timeout_ms)
{
    return startViewClose(client, timeout_ms, true);
}

TP_EXPORT int tp_call_fd(const tp_call* call)
{
    return call && call->descriptor ? call->descriptor->fd() : -1;
}

TP_EXPORT tp_result tp_call_process(tp_call* call, int wait_ms)
{
    if (!call)
        return TP_INVALID;
    if (inForkedChild(call->creator))
        return call->client ? forkedChildError(call->client) : TP_SYSTEM_ERROR;
    return process(call, wait_ms);
}

TP_EXPORT void tp_call_free(tp_call* call)
{
    freeCall(call);
}

// The header's version is the project's: a release that forgets one of them does not build.
static_assert(TP_CLIENT_VERSION_MAJOR == TP_CLIENT_BUILT_MAJOR &&
                  TP_CLIENT_VERSION_MINOR == TP_CLIENT_BUILT_MINOR &&
                  TP_CLIENT_VERSION_PATCH == TP_CLIENT_BUILT_PATCH,
              "TP_CLIENT_VERSION_* in tokenprompt/client.h differ from the project's version");

TP_EXPORT unsigned int tp_client_version(void)
{
    return TP_CLIENT_VERSION;
}

TP_EXPORT const char* tp_result_string(tp_result result)
{
    switch (result) {
    case TP_ANSWERED:
        return "answered";
    case TP_CANCELLED:
        return "cancelled by the user";
    case TP_TIMED_OUT:
        return "timed out";
    case TP_ABORTED:
        return "aborted by the caller";
    case TP_DIED:
        return "the program ended without an answer";
    case TP_CANNOT_SHOW:
        return "the program could not show its window";
    case TP_BUSY:
        return "the handle has a status view open or a call in progress";
    case TP_INVALID:
        return "invalid argument";
    case TP_SYSTEM_ERROR:
        return "system error";
    case TP_PENDING:
        return "in progress";
    }
    return "unknown result";
}
