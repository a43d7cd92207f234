// tokenprompt-peer: plays the middleware's side of one tokenprompt interaction and reports it.
#include "closesender.h"
#include "keygen.h"
#include "options.h"
#include "pinanswer.h"
#include "process.h"
#include "replyfifo.h"

#include "channel/pinkey.h"
#include "channel/replychannel.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "tokenprompt_config.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <mbedtls/platform_util.h>

using namespace tokenprompt;
using namespace tokenprompt::peer;

namespace {

// Runs one exchange from start to end and turns the outcome into output lines and an exit status.
// main parses the options, prepares the key, the input file and the channels, and only then starts
// the child, because the child looks for these as soon as it runs. runExchange then polls until
// the child ends, filling the ReplyFifo or firing the CloseSender. The report follows from what
// they collected, with the status line last. Key generation branches off early and starts no
// child.
constexpr int kUsageStatus = 2;
constexpr char kUsageHint[] = "Usage: tokenprompt-peer [OPTIONS] COMMAND [ARGUMENTS]; see --help\n";
constexpr int kSetupStatus = 125;
constexpr int kCannotRunStatus = 126;
constexpr int kNotFoundStatus = 127;
// The wait in runExchange while something must be checked that no descriptor announces.
constexpr int kCloseChannelPollMs = 50;

using Clock = std::chrono::steady_clock;

// Diagnostics and output that cannot be written leave nothing else to do: the exit status still tells.
int failSetup(const std::string& problem)
{
    (void)std::fprintf(stderr, "tokenprompt-peer: %s\n", problem.c_str());
    return kSetupStatus;
}

// Takes its own copy of the text so that it can be wiped after output: the lines may hold a
// deciphered PIN.
void printLines(std::string lines)
{
    (void)std::fputs(lines.c_str(), stdout);
    (void)std::fflush(stdout);
    mbedtls_platform_zeroize(lines.data(), lines.size());
}

std::string keyFilePath(const PeerOptions& options)
{
    return options.keyFile.empty() ? config::kKeyFile : options.keyFile;
}

int generateKey(const PeerOptions& options)
{
    const std::string path = keyFilePath(options);
    std::string problem;
    // A null group makes writeFreshKeyFile create a private 0600 file. The parser refuses an empty
    // --group, so empty here means not given.
    const char* group = options.keyGroup.empty() ? nullptr : options.keyGroup.c_str();
    if (!writeFreshKeyFile(path.c_str(), &problem, group)) {
        (void)std::fprintf(stderr, "tokenprompt-peer: %s\n", problem.c_str());
        return 1;
    }
    std::printf("key: %s\n", path.c_str());
    return 0;
}

std::string programPath(const PeerOptions& options)
{
    if (!options.program.empty())
        return options.program;
    std::string besideUs = ownExecutableDir() + "/tokenprompt";
    if (::access(besideUs.c_str(), X_OK) == 0)
        return besideUs;
    // The bare name leaves the search through PATH to the start of the child.
    return "tokenprompt";
}

// Writes the transaction or prompt file that the view reads; nothing is written when none was given.
bool prepareFiles(const PeerOptions& options, std::string* problem)
{
    std::string content;
    // Stays null when the command line gave no content; whatever is at the fixed path is then left
    // as it is.
    const char* path = nullptr;
    if (options.command == Command::Confirm && !options.fieldsFile.empty()) {
        std::ifstream in(options.fieldsFile, std::ios::binary);
        if (!in) {
            *problem = "cannot read " + options.fieldsFile;
            return false;
        }
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        path = paths::kTransactionFile;
    } else if (options.command == Command::Confirm && !options.fields.empty()) {
        // Each field ends in a line feed, the last one too: fields a and b give the four bytes
        // "a\nb\n".
        for (const std::string& field : options.fields)
            content += field + "\n";
        path = paths::kTransactionFile;
    } else if (options.command == Command::Prompt && options.hasPromptText) {
        content = options.promptText;
        path = paths::kPromptFile;
    }
    if (path && !replaceFileAtomically(path, content.data(), content.size())) {
        *problem = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

// Takes standard input; returns true once a line or the end of the input has arrived.
bool stdinTriggered()
{
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return false;
    // End of input and a lasting read error both count as the trigger, since neither will bring a
    // line later. Text without a line feed is dropped and the wait goes on: "ab" gives false, a
    // following "c\n" gives true.
    return n <= 0 || std::memchr(chunk, '\n', static_cast<std::size_t>(n)) != nullptr;
}

// Runs the program until it ends, collecting reply bytes and writing "close" when it is due.
void runExchange(const PeerOptions& options, ChildProcess& child, ReplyFifo* reply, CloseSender* closer)
{
    // Standard input matters only when a close channel exists and no --close-after replaces it.
    bool watchStdin = closer && options.closeAfterSeconds < 0;
    bool closeRequested = false;
    // The largest time point stands for "not yet scheduled", so the time test below cannot pass
    // before the channel is ready.
    Clock::time_point closeDue = Clock::time_point::max();

    while (!child.hasEnded()) {
        // Built anew on each pass because the set changes: standard input drops out once it has
        // triggered, or its end would wake every later poll.
        std::vector<pollfd> fds{{ChildProcess::signalFd(), POLLIN, 0}};
        if (child.endFd() >= 0)
            fds.push_back({child.endFd(), POLLIN, 0});
        if (reply)
            fds.push_back({reply->fd(), POLLIN, 0});
        if (watchStdin)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        const bool closePending = closer && !closer->sent();
        // No descriptor tells when the program makes its close channel, so that is looked for
        // every 50 ms. The same interval serves when there is no endFd to report the child's end;
        // otherwise poll may sleep without limit.
        const int wait = closePending || child.endFd() < 0 ? kCloseChannelPollMs : -1;
        if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
            break;

        for (const pollfd& entry : fds) {
            // A closed pipe may report POLLHUP without POLLIN, and that too must reach the read.
            if (!(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (reply && entry.fd == reply->fd())
                reply->readAvailable();
            else if (entry.fd == STDIN_FILENO && stdinTriggered()) {
                closeRequested = true;
                watchStdin = false;
            }
        }
        child.handleSignals();

        // A request from standard input that came before the channel was ready is kept in
        // closeRequested and served here on a later pass.
        if (closePending && !child.hasEnded() && closer->ready()) {
            // The delay counts from the first pass that finds the channel ready, not from the
            // program's start: with --close-after 2 and a channel ready after 0.3 s, "close" goes
            // out at about 2.3 s. With 0 it goes out in this same pass.
            if (closeDue == Clock::time_point::max() && options.closeAfterSeconds >= 0)
                closeDue = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(options.closeAfterSeconds));
            if (closeRequested || Clock::now() >= closeDue) {
                // send marks the channel as used even when the write fails, so there is one
                // attempt and closePending is false from the next pass on.
                const bool complete = closer->send();
                (void)std::fprintf(stderr, "tokenprompt-peer: %s \"close\" to %s\n",
                                   complete ? "wrote" : "could not write", paths::kChannel);
            }
        }
    }
    // The loop can end with bytes still in the FIFO that the program wrote just before it ended;
    // this last read collects them.
    if (reply)
        reply->readAvailable();
}

void reportChosenPath()
{
    std::FILE* file = openOwnedRegularFile(paths::kChooseFileResult, false);
    if (!file) {
        printLines("answer: none\n");
        return;
    }
    const std::string content = readToEnd(file);
    (void)std::fclose(file); // read only: closing cannot lose anything
    printLines("path: " +
               escapeBytes(reinterpret_cast<const unsigned char*>(content.data()), content.size()) + "\n");
}

} // namespace

int main(int argc, char** argv)
{
    PeerOptions options;
    std::string error;
    if (!parsePeerOptions(argc, argv, &options, &error)) {
        (void)std::fprintf(stderr, "tokenprompt-peer: %s\n%s", error.c_str(), kUsageHint);
        return kUsageStatus;
    }
    if (options.help) {
        (void)std::fputs(peerUsage(), stdout);
        return 0;
    }
    // Must come before the key is loaded, as the key file need not exist yet.
    if (options.command == Command::Keygen)
        return generateKey(options);

    const bool replies = usesReplyChannel(options.command);
    if (replies) {
        // Loaded first, so that a bad key stops the run before anything is written or started; the
        // report deciphers with PinKey::bytes().
        if (!PinKey::load(keyFilePath(options).c_str(), &error))
            return failSetup(error);
    }
    if (!prepareFiles(options, &error))
        return failSetup(error);
    if (!ChildProcess::installSignalHandlers())
        return failSetup("cannot make a pipe for signals");

    std::unique_ptr<ReplyFifo> reply;
    if (replies) {
        char name[ReplyChannel::kNameSize];
        // The child gets the same request id as its first argument, which is how both sides arrive
        // at one FIFO name.
        ReplyChannel::formatName(options.requestId, name);
        reply = std::make_unique<ReplyFifo>();
        if (!reply->create(name, &error))
            return failSetup(error);
    }
    // Must be made before the child starts: its constructor notes what is at the path now, and
    // would otherwise take the program's own FIFO for a left-over one. Null for other commands,
    // which runExchange tests.
    std::unique_ptr<CloseSender> closer;
    if (usesCloseChannel(options.command))
        closer = std::make_unique<CloseSender>();

    ChildProcess child;
    bool notFound = false;
    // With the defaults, verify runs the program with the arguments 1, 9 and x.
    if (!child.start(
            {programPath(options), std::to_string(options.requestId), std::to_string(options.mode), "x"},
            &error, &notFound)) {
        (void)std::fprintf(stderr, "tokenprompt-peer: %s\n", error.c_str());
        return notFound ? kNotFoundStatus : kCannotRunStatus;
    }
    runExchange(options, child, reply.get(), closer.get());

    if (reply) {
        const AnswerKind kind = options.command == Command::Change ? AnswerKind::ChangePin : AnswerKind::Pin;
        printLines(describeAnswer(kind, reply->bytes(), reply->count(), PinKey::bytes()));
    }
    // After another status, a file at the fixed path need not come from this run.
    if (options.command == Command::Choose && child.status() == 0)
        reportChosenPath();
    if (child.endingSignal() != 0)
        printLines("signal: " + std::to_string(child.endingSignal()) + "\n");
    printLines("status: " + std::to_string(child.status()) + "\n");
    return child.status();
}
