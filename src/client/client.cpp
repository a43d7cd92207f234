// libtokenprompt-client: the C interface over the private channel. No exception leaves this file:
// every entry point catches them and answers TP_SYSTEM_ERROR (ENOMEM), -1 or NULL.
#include "tokenprompt/client.h"

#include "client/answerdecoder.h"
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

// Every cancel made while a call ran belongs to that call: whatever its result, none is left for the
// next one. (tp_view_* open calls and tp_view_close are calls of their own.)
class CallScope
{
public:
    explicit CallScope(tp_client* client) : m_client(client) { beginCall(client); }
    ~CallScope() { (void)takeCancels(m_client); }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // A cancel made before the call: it ends the call before anything starts.
    bool cancelledAlready() const { return takeCancels(m_client); }

private:
    tp_client* m_client;
};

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
    }
    return "cannot be shown as given";
}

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
    if (child.endingSignal() != 0)
        return TP_DIED;
    return child.exitStatus() == kStatusCannotShow ? TP_CANNOT_SHOW : TP_DIED;
}

// Starts the program and runs the call's loop. Returns true when the call goes on with the program
// ended by itself (or ready, for a view); otherwise *result holds the call's result and the program
// has been ended and reaped.
bool runWindow(tp_client* client, Exchange& exchange, int mode, const std::string* text, int timeoutMs,
               bool untilReady, tp_result* result, Exchange::Stop* stop)
{
    const Deadline deadline(timeoutMs);
    if (client->session.active) {
        if (const int error = recheckSessionTarget(
                client->sessionNamed ? client->sessionName.c_str() : nullptr, &client->session)) {
            const char* why =
                error == EPERM ? ": the caller is no longer root, which a session of another user needs"
                : client->sessionNamed ? ": no longer open"
                                       : ": no longer open, or no longer seat0's active session";
            setErrorLine(client, "session " + client->session.sessionId + why);
            *result = systemError(client, error);
            return false;
        }
        client->environment = client->session.environment;
    }
    const int error = exchange.start(startSettings(client), mode, text);
    if (error != 0) {
        // "program ..." here, "key file ..." from the key file's check: ENOENT and EACCES name which.
        if (error == EMFILE)
            setErrorLine(client,
                         "no descriptor left: a call needs a descriptor limit (RLIMIT_NOFILE) of at least " +
                             std::to_string(ChildProcess::kDescriptorLimitNeeded) +
                             " and a few free descriptors below it");
        else
            setErrorLine(client, "program " + client->program + ": " + std::strerror(error));
        *result = systemError(client, error);
        return false;
    }
    *stop = exchange.run(deadline, client->cancelFd, untilReady);
    if (*stop == Exchange::Stop::Ended || *stop == Exchange::Stop::Ready)
        return true;
    exchange.end(TP_KILL_GRACE_MS);
    recordEnd(client, exchange);
    if (*stop == Exchange::Stop::TimedOut)
        *result = TP_TIMED_OUT;
    else if (*stop == Exchange::Stop::Aborted)
        *result = TP_ABORTED;
    else
        *result = systemError(client, exchange.systemError());
    return false;
}

tp_result pinCall(tp_client* client, int mode, char* first, std::size_t firstSize, char* second,
                  std::size_t secondSize, int timeoutMs)
{
    const bool change = mode == kModeChange;
    if (first)
        mbedtls_platform_zeroize(first, firstSize);
    if (second)
        mbedtls_platform_zeroize(second, secondSize);
    if (!client)
        return TP_INVALID;
    // An error line belongs to the one call it was set for, whatever that call's result: a later
    // dialog never shows a stale one.
    const std::string texts = encodePinTexts(client->pinTexts);
    client->pinTexts.error.clear();
    const char* const names[2] = {change ? "old_pin" : "pin", "new_pin"};
    const char* const buffers[2] = {first, second};
    const std::size_t sizes[2] = {firstSize, secondSize};
    for (int i = 0; i < (change ? 2 : 1); ++i) {
        if (!buffers[i])
            return invalid(client, std::string(names[i]) + " is NULL");
        if (sizes[i] < TP_PIN_BUFFER_SIZE)
            return invalid(client, std::string(names[i]) + ": " + std::to_string(sizes[i]) +
                                       " bytes; a PIN buffer needs at least " +
                                       std::to_string(TP_PIN_BUFFER_SIZE));
    }
    if (client->view)
        return TP_BUSY;
    const CallScope call(client);
    if (call.cancelledAlready())
        return TP_ABORTED;

    SecureBuffer<kDes3KeySize> key;
    std::string problem;
    errno = 0;
    if (!readKeyFile(client->keyFile.c_str(), key.data(), &problem)) {
        const int error = errno != 0 ? errno : EINVAL;
        setErrorLine(client, problem);
        return systemError(client, error);
    }

    Exchange exchange;
    tp_result result = TP_SYSTEM_ERROR;
    Exchange::Stop stop;
    if (!runWindow(client, exchange, mode, texts.empty() ? nullptr : &texts, timeoutMs, false, &result,
                   &stop))
        return result;
    recordEnd(client, exchange);
    if (exchange.answerCount() == 0)
        return classifyEnd(exchange);
    const std::size_t count = exchange.answerOverflowed() ? 0 : exchange.answerCount();
    switch (decodeAnswer(change ? AnswerKind::ChangePin : AnswerKind::Pin, key.data(), exchange.answer(),
                         count, first, firstSize, second, secondSize)) {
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

// A window without text that the call waits out (a notice, the chooser): started, waited for and its end
// recorded; false, with *result, when it did not run to its end.
bool runToEnd(tp_client* client, Exchange& exchange, int mode, int timeoutMs, tp_result* result)
{
    if (client->view) {
        *result = TP_BUSY;
        return false;
    }
    const CallScope call(client);
    if (call.cancelledAlready()) {
        *result = TP_ABORTED;
        return false;
    }
    Exchange::Stop stop;
    if (!runWindow(client, exchange, mode, nullptr, timeoutMs, false, result, &stop))
        return false;
    recordEnd(client, exchange);
    return true;
}

tp_result openView(tp_client* client, int mode, const std::string* text, int timeoutMs)
{
    if (client->view)
        return TP_BUSY;
    const CallScope call(client);
    if (call.cancelledAlready())
        return TP_ABORTED;
    auto exchange = std::make_unique<Exchange>();
    tp_result result = TP_SYSTEM_ERROR;
    Exchange::Stop stop;
    if (!runWindow(client, *exchange, mode, text, timeoutMs, true, &result, &stop))
        return result;
    if (stop == Exchange::Stop::Ended) {
        recordEnd(client, *exchange);
        return classifyEnd(*exchange);
    }
    if (const int error = exchange->startDraining()) {
        exchange->end(TP_KILL_GRACE_MS);
        recordEnd(client, *exchange);
        setErrorLine(client, std::string("cannot start the thread that reads the view's standard error: ") +
                                 std::strerror(error));
        return systemError(client, error);
    }
    client->view = std::move(exchange);
    return TP_ANSWERED;
}

// Every call: the last call's end and error forgotten, no exception out (the only one thrown is
// std::bad_alloc).
template <typename Call> tp_result guarded(tp_client* client, Call call) noexcept
{
    try {
        if (client)
            beginCall(client);
        return call();
    } catch (...) {
        if (client) {
            client->systemErrno = ENOMEM;
            std::strcpy(client->errorLine, "out of memory");
        }
        return TP_SYSTEM_ERROR;
    }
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
    if (!client)
        return;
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
    if (!client)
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
    return guarded(client,
                   [&] { return pinCall(client, kModeVerify, pin, pin_size, nullptr, 0, timeout_ms); });
}

TP_EXPORT tp_result tp_set_pin(tp_client* client, char* new_pin, size_t new_size, int timeout_ms)
{
    return guarded(client,
                   [&] { return pinCall(client, kModeSet, new_pin, new_size, nullptr, 0, timeout_ms); });
}

TP_EXPORT tp_result tp_change_pin(tp_client* client, char* old_pin, size_t old_size, char* new_pin,
                                  size_t new_size, int timeout_ms)
{
    return guarded(client, [&] {
        return pinCall(client, kModeChange, old_pin, old_size, new_pin, new_size, timeout_ms);
    });
}

TP_EXPORT tp_result tp_notice(tp_client* client, int mode, int timeout_ms)
{
    return guarded(client, [&] {
        const int notNotices[] = {kModeVerify,      kModeSet,           kModeChange, kModePressOk,
                                  kModeTransaction, kModeKeyGeneration, kModeChooser};
        if (!client)
            return TP_INVALID;
        if (std::find(std::begin(notNotices), std::end(notNotices), mode) != std::end(notNotices))
            return invalid(client, "mode " + std::to_string(mode) + " is not a notice");
        Exchange exchange;
        tp_result result = TP_SYSTEM_ERROR;
        if (!runToEnd(client, exchange, mode, timeout_ms, &result))
            return result;
        return client->endingSignal == 0 && client->exitStatus == 0 ? TP_ANSWERED : classifyEnd(exchange);
    });
}

TP_EXPORT tp_result tp_choose_file(tp_client* client, char* path, size_t path_size, int timeout_ms)
{
    return guarded(client, [&] {
        if (path && path_size > 0)
            path[0] = '\0';
        if (!client)
            return TP_INVALID;
        if (!path || path_size == 0)
            return invalid(client, "path is NULL or path_size 0");
        Exchange exchange;
        tp_result result = TP_SYSTEM_ERROR;
        if (!runToEnd(client, exchange, kModeChooser, timeout_ms, &result))
            return result;
        if (client->endingSignal == 0 && client->exitStatus == kStatusChooserCancelled)
            return TP_CANCELLED;
        const std::size_t count = exchange.answerCount();
        if (client->endingSignal != 0 || client->exitStatus != 0 || count == 0)
            return classifyEnd(exchange);
        // A path was chosen: one that does not fit is the caller's buffer's problem, not a death.
        if (exchange.answerOverflowed() || count >= path_size)
            return invalid(client, "the chosen path (" + std::to_string(count) + " bytes) does not fit in " +
                                       std::to_string(path_size) + " bytes with its terminating zero");
        if (std::memchr(exchange.answer(), 0, count)) {
            setErrorLine(client, "the chosen path holds a zero byte: not an answer of the chooser");
            return systemError(client, EPROTO);
        }
        std::memcpy(path, exchange.answer(), count);
        path[count] = '\0';
        return TP_ANSWERED;
    });
}

TP_EXPORT tp_result tp_view_transaction(tp_client* client, const tp_row* rows, size_t row_count,
                                        int timeout_ms)
{
    return guarded(client, [&] {
        if (!client)
            return TP_INVALID;
        std::string text;
        std::size_t badRow = 0;
        const TextProblem problem = encodeTransactionRows(rows, row_count, text, &badRow);
        if (problem == TextProblem::TooManyRows)
            return invalid(client, std::to_string(row_count) + " rows: at most " + std::to_string(kMaxRows));
        if (problem == TextProblem::Missing && !rows)
            return invalid(client, "rows is NULL");
        if (problem != TextProblem::None)
            return invalid(client, "rows[" + std::to_string(badRow) + "]: " + describe(problem));
        return openView(client, kModeTransaction, &text, timeout_ms);
    });
}

TP_EXPORT tp_result tp_view_press_ok(tp_client* client, const char* prompt, int timeout_ms)
{
    return guarded(client, [&] {
        if (!client)
            return TP_INVALID;
        if (const TextProblem problem = prompt ? checkPromptText(prompt) : TextProblem::None;
            problem != TextProblem::None)
            return invalid(client, std::string("prompt: ") + describe(problem));
        // An empty text gives the built-in prompt; the program never looks for a prompt file.
        const std::string text = prompt ? prompt : "";
        return openView(client, kModePressOk, &text, timeout_ms);
    });
}

TP_EXPORT tp_result tp_view_key_generation(tp_client* client, int timeout_ms)
{
    return guarded(client, [&] {
        return client ? openView(client, kModeKeyGeneration, nullptr, timeout_ms) : TP_INVALID;
    });
}

TP_EXPORT tp_result tp_view_close(tp_client* client, int timeout_ms)
{
    return guarded(client, [&] {
        if (!client)
            return TP_INVALID;
        if (!client->view)
            return invalid(client, "no status view is open");
        std::unique_ptr<Exchange> view = std::move(client->view);
        const CallScope call(client);
        view->stopDraining();
        const Deadline deadline(timeout_ms);
        (void)view->sendClose(); // a view that is gone already is reaped below
        const Exchange::Stop stop = view->run(deadline, client->cancelFd, false);
        tp_result result = TP_ANSWERED;
        if (stop != Exchange::Stop::Ended) {
            view->end(TP_KILL_GRACE_MS);
            result = stop == Exchange::Stop::TimedOut  ? TP_TIMED_OUT
                     : stop == Exchange::Stop::Aborted ? TP_ABORTED
                                                       : systemError(client, view->systemError());
        } else if (view->child().endingSignal() != 0 || view->child().exitStatus() != 0) {
            result = TP_DIED;
        }
        recordEnd(client, *view);
        return result;
    });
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
        return "a status view is already open";
    case TP_INVALID:
        return "invalid argument";
    case TP_SYSTEM_ERROR:
        return "system error";
    }
    return "unknown result";
}
