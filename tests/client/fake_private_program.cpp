// A stand-in for tokenprompt in the client library's tests: speaks the private channel (answer,
// control, ready and text descriptors named in the environment) and behaves as FAKE_ACTION says:
//   pin:<text>     ready, then <text> enciphered with the key file FAKE_KEY on the answer channel; the
//                  text descriptor's content (as view) in FAKE_TEXT_OUT
//   raw:<text>     ready, then <text> as it is on the answer channel
//   cancel         ready, then "close" on the answer channel; the text descriptor as pin: does
//   wait           ready, then waits for "close" or end of file on the control channel and answers
//                  as a PIN dialog's Cancel does
//   hang           ignores SIGTERM, ready, then never ends by itself
//   signal:<n>     dies of signal n before it is ready
//   error:<line>   two lines on standard error, the last <line>; exit status 1, no window
//   exit:<n>       exit status n
//   choose:<path>  <path> on the answer channel
//   spam           1 MiB on standard error, then the line "spam end"; status 0
//   view           reads the text descriptor to its end into the file FAKE_TEXT_OUT, ready, then waits
//                  on the control channel: writes "close" or "eof" to the file FAKE_END, exits 0
//   view-spam      as view, with 1 MiB on standard error after ready, then "flooded" in FAKE_END
//   view-die       ready, then exits 7 a moment later
//   report         writes its descriptors, signal state, arguments and channel variables to the
//                  file FAKE_REPORT; status 0
//   cutoff         writes to FAKE_REPORT what ties it to its caller (session, process group,
//                  terminal, session keyring, capabilities, securebits, directory), its user and groups and
//                  the pid of a child it leaves running; status 0
#include "channel/pincipher.h"
#include "channel/pinkey.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace tokenprompt;

namespace {

int channelFd(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : -1;
}

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void writeFile(const char* variable, const std::string& content)
{
    const char* path = std::getenv(variable);
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    writeAll(fd, content);
    ::close(fd);
}

void answer(const std::string& bytes)
{
    const int fd = channelFd("TOKENPROMPT_ANSWER_FD");
    writeAll(fd, bytes);
    ::close(fd);
}

void ready()
{
    const int fd = channelFd("TOKENPROMPT_READY_FD");
    writeAll(fd, "ready\n");
    ::close(fd);
}

// "close", "eof", or "other" for anything else on the control channel.
std::string awaitControl()
{
    char buffer[16];
    const ssize_t n = ::read(channelFd("TOKENPROMPT_CONTROL_FD"), buffer, sizeof buffer);
    if (n <= 0)
        return "eof";
    return n == 5 && std::memcmp(buffer, "close", 5) == 0 ? "close" : "other";
}

// What the text descriptor holds, read to its end, into the file FAKE_TEXT_OUT.
void recordText()
{
    std::string text;
    char chunk[4096];
    ssize_t n;
    const int textFd = channelFd("TOKENPROMPT_TEXT_FD");
    while (textFd >= 0 && (n = ::read(textFd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    writeFile("FAKE_TEXT_OUT", textFd >= 0 ? text : std::string("(no text descriptor)"));
}

void spam()
{
    const std::string block(4096, 'x');
    for (int i = 0; i < 256; ++i)
        writeAll(STDERR_FILENO, block + "\n");
}

std::string report(int argc, char** argv)
{
    std::string text = "fds:";
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                text += std::string(" ") + entry->d_name;
        }
        ::closedir(dir);
    }
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    text += "\nblocked:";
    text += "\nignored:";
    for (int s = 1; s < SIGRTMIN; ++s) {
        struct sigaction action = {};
        if (sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            text += " " + std::to_string(s);
    }
    for (int s = 1; s < SIGRTMIN; ++s) {
        if (sigismember(&mask, s) == 1)
            text.insert(text.find("\nignored:"), " " + std::to_string(s));
    }
    text += "\nargs:";
    for (int i = 1; i < argc; ++i)
        text += std::string(" ") + argv[i];
    text += "\nenv:";
    // Sorted: a start through an emulator's wrapper script passes the shell's order, not the caller's.
    std::vector<std::string> ours;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "TOKENPROMPT_", 12) == 0)
            ours.emplace_back(*entry);
    }
    std::sort(ours.begin(), ours.end());
    for (const std::string& entry : ours)
        text += " " + entry;
    char target[256] = {};
    for (int fd = 0; fd < 2; ++fd) {
        const ssize_t n =
            ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        text +=
            "\n" + std::to_string(fd) + ": " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return text + "\n";
}

std::string cutoffReport()
{
    std::string text = "session leader: " + std::string(::getsid(0) == ::getpid() ? "yes" : "no") + "\n";
    text += "uid: " + std::to_string(::getuid()) + " " + std::to_string(::geteuid()) + "\n";
    text += "gid: " + std::to_string(::getgid()) + " " + std::to_string(::getegid()) + "\n";
    gid_t groups[64];
    const int groupCount = ::getgroups(64, groups);
    std::sort(groups, groups + std::max(groupCount, 0));
    text += "groups:";
    for (int i = 0; i < groupCount; ++i)
        text += " " + std::to_string(groups[i]);
    text += "\n";
    text += "group leader: " + std::string(::getpgid(0) == ::getpid() ? "yes" : "no") + "\n";
    // Field 7 of stat, after the command in parentheses: the controlling terminal, 0 for none.
    char stat[1024] = {};
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, stat, sizeof stat - 1) : -1;
    ::close(fd);
    const char* afterName = n > 0 ? std::strrchr(stat, ')') : nullptr;
    int tty = -1;
    if (afterName)
        std::sscanf(afterName, ") %*c %*d %*d %*d %d", &tty);
    text += "terminal: " + std::to_string(tty) + "\n";
    text += "keyring: " +
            std::to_string(::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0)) + "\n";
    text += "securebits: " + std::to_string(::prctl(PR_GET_SECUREBITS)) + "\n";
    char cwd[4096] = {};
    text += "directory: " + std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    char status[8192] = {};
    const int statusFd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t got = statusFd >= 0 ? ::read(statusFd, status, sizeof status - 1) : -1;
    ::close(statusFd);
    for (const char* line = status; got > 0 && line && *line;) {
        const char* end = std::strchr(line, '\n');
        const std::string entry(line, end ? static_cast<std::size_t>(end - line) : std::strlen(line));
        if (entry.compare(0, 3, "Cap") == 0 && entry.compare(0, 6, "CapBnd") != 0)
            text += entry + "\n";
        line = end ? end + 1 : nullptr;
    }
    const pid_t descendant = ::fork();
    if (descendant == 0) {
        for (;;)
            ::pause();
    }
    text += "descendant: " + std::to_string(descendant) + "\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const char* env = std::getenv("FAKE_ACTION");
    const std::string action = env ? env : "";
    const auto argument = [&action](const char* prefix) -> const char* {
        const std::size_t n = std::strlen(prefix);
        return action.compare(0, n, prefix) == 0 ? action.c_str() + n : nullptr;
    };

    if (const char* pinText = argument("pin:")) {
        unsigned char key[kDes3KeySize];
        std::string problem;
        if (!readKeyFile(std::getenv("FAKE_KEY"), key, &problem)) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        unsigned char plaintext[100] = {};
        std::strncpy(reinterpret_cast<char*>(plaintext), pinText, 96);
        unsigned char cipher[100] = {};
        const int n = des3EncryptWithKey(key, plaintext, cipher);
        recordText();
        ready();
        answer(std::string(reinterpret_cast<char*>(cipher), static_cast<std::size_t>(n)));
    } else if (const char* raw = argument("raw:")) {
        ready();
        answer(raw);
    } else if (action == "cancel") {
        recordText();
        ready();
        answer("close");
    } else if (action == "wait") {
        ready();
        awaitControl();
        answer("close");
    } else if (action == "hang") {
        std::signal(SIGTERM, SIG_IGN);
        ready();
        for (;;)
            ::pause();
    } else if (const char* number = argument("signal:")) {
        std::raise(std::atoi(number));
        return 99;
    } else if (const char* line = argument("error:")) {
        std::fprintf(stderr, "some warning first\n%s\n", line);
        return 1;
    } else if (const char* status = argument("exit:")) {
        return std::atoi(status);
    } else if (const char* path = argument("choose:")) {
        answer(path);
    } else if (action == "spam") {
        spam();
        std::fprintf(stderr, "spam end\n");
    } else if (action == "view" || action == "view-spam") {
        recordText();
        ready();
        if (action == "view-spam") {
            spam();
            writeFile("FAKE_END", "flooded");
        }
        writeFile("FAKE_END", awaitControl());
    } else if (action == "view-die") {
        ready();
        ::usleep(300000);
        return 7;
    } else if (action == "cutoff") {
        writeFile("FAKE_REPORT", cutoffReport());
    } else if (action == "report") {
        writeFile("FAKE_REPORT", report(argc, argv));
    } else {
        // The launcher's variables, which a session's environment carries only from the caller.
        const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
        const char* startupId = std::getenv("DESKTOP_STARTUP_ID");
        std::fprintf(stderr, "fake: unknown action '%s' XDG_ACTIVATION_TOKEN=%s DESKTOP_STARTUP_ID=%s\n",
                     action.c_str(), token ? token : "-", startupId ? startupId : "-");
        return 2;
    }
    return 0;
}
