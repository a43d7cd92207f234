// Starts one command and measures, on the X server the environment names, what a user and a middleware
// wait for: the first top-level window being mapped, then (optionally) the close channel, the reply to a
// typed PIN and the exit after it, the CPU used while idle. Prints one line of key=value pairs; times in
// milliseconds.
//
// The map is seen as a MapNotify on the root window (SubstructureNotify), so the figure is what the
// X server reports, without polling.
#include "xwatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace xwatch;

struct Options
{
    std::string stdinText; // written to the command's standard input, which stays open until it ends
    std::string replyFifo; // created and held open for reading before the command starts
    std::string pin;       // typed into the window, then Return; needs replyFifo
    std::string closeFifo; // "close" is written here once the window is mapped
    std::string shot;      // after settling, the mapped window is saved here (ImageMagick's import)
    int settleMs = 100;    // after the map, before anything else happens
    int idleMs = 0;        // CPU use of the command measured over this long, after settling
    int mapTimeoutMs = 20000;
    std::vector<char*> command;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: mapwatch [--stdin TEXT] [--reply FIFO --pin PIN] [--close FIFO] [--settle MS]\n"
                 "                [--shot FILE.png] [--idle MS] [--map-timeout MS] -- COMMAND [ARG...]\n");
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (arg == "--stdin")
            options.stdinText = value;
        else if (arg == "--reply")
            options.replyFifo = value;
        else if (arg == "--pin")
            options.pin = value;
        else if (arg == "--close")
            options.closeFifo = value;
        else if (arg == "--shot")
            options.shot = value;
        else if (arg == "--settle")
            options.settleMs = std::atoi(value);
        else if (arg == "--idle")
            options.idleMs = std::atoi(value);
        else if (arg == "--map-timeout")
            options.mapTimeoutMs = std::atoi(value);
        else
            usage();
    }
    for (; i < argc; ++i)
        options.command.push_back(argv[i]);
    if (options.command.empty() || (!options.pin.empty() && options.replyFifo.empty()))
        usage();
    options.command.push_back(nullptr);
    return options;
}

// The child runs in its own process group, so that helpers it starts end with it.
pid_t startCommand(const Options& options, int* stdinWriter)
{
    int pipeFds[2] = {-1, -1};
    if (!options.stdinText.empty() && pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(pipeFds[0] >= 0 ? pipeFds[0] : devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execvp(options.command[0], options.command.data());
        _exit(127);
    }
    if (pipeFds[0] >= 0) {
        close(pipeFds[0]);
        signal(SIGPIPE, SIG_IGN);
        if (write(pipeFds[1], options.stdinText.data(), options.stdinText.size()) < 0)
            std::perror("mapwatch: stdin");
        *stdinWriter = pipeFds[1];
    }
    return pid;
}

// CPU time of every thread of the process, in nanoseconds (-1 when the process is gone).
long long cpuNs(pid_t pid)
{
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(taskDir.c_str());
    if (!dir)
        return -1;
    long long total = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        FILE* file = std::fopen((taskDir + "/" + entry->d_name + "/schedstat").c_str(), "r");
        if (!file)
            continue;
        long long ns = 0;
        if (std::fscanf(file, "%lld", &ns) == 1)
            total += ns;
        std::fclose(file);
    }
    closedir(dir);
    return total;
}

// A writer for a FIFO that has a reader: the view's listener may not be listening yet.
int openCloseChannel(const std::string& path, double deadline)
{
    while (nowMs() < deadline) {
        struct stat st
        {
        };
        if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                return fd;
        }
        sleepMs(1);
    }
    return -1;
}

bool saveWindow(Window window, const std::string& path)
{
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("import", "import", "-window", id, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    return pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// Types the PIN (characters without Shift only), presses Return, and times Return to readable ciphertext.
double typePinAndTimeReply(Display* display, Window window, const Options& options, int replyFd,
                           int* replyBytes, double* pressedAt)
{
    typeText(display, window, options.pin);
    const double pressed = nowMs();
    *pressedAt = pressed;
    pressKey(display, XK_Return);
    pollfd pfd{replyFd, POLLIN, 0};
    if (poll(&pfd, 1, 5000) <= 0 || !(pfd.revents & POLLIN))
        return -1;
    const double readable = nowMs();
    char buffer[256];
    const ssize_t got = read(replyFd, buffer, sizeof buffer);
    *replyBytes = got < 0 ? 0 : static_cast<int>(got);
    return readable - pressed;
}

void onAlarm(int) {}

// Blocks until the command ends or timeoutMs pass; the alarm interrupts wait4 (no SA_RESTART).
bool waitWithTimeout(pid_t pid, int timeoutMs, rusage* usage, int* raw)
{
    struct sigaction action
    {
    };
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    timer.it_value.tv_sec = timeoutMs / 1000;
    timer.it_value.tv_usec = (timeoutMs % 1000) * 1000 + 1;
    setitimer(ITIMER_REAL, &timer, nullptr);
    const pid_t done = wait4(pid, raw, 0, usage);
    timer = itimerval{};
    setitimer(ITIMER_REAL, &timer, nullptr);
    return done == pid;
}

std::string describe(int raw)
{
    if (WIFEXITED(raw))
        return "exit-" + std::to_string(WEXITSTATUS(raw));
    return "signal-" + std::to_string(WTERMSIG(raw));
}

// Ends the command (SIGTERM when asked, SIGKILL after timeoutMs) and returns how it ended.
std::string reap(pid_t pid, int timeoutMs, bool terminate, rusage* usage)
{
    if (terminate)
        kill(-pid, SIGTERM);
    int raw = 0;
    std::string status;
    if (waitWithTimeout(pid, timeoutMs, usage, &raw)) {
        status = describe(raw);
    } else {
        kill(-pid, SIGKILL);
        wait4(pid, &raw, 0, usage);
        status = "killed-after-timeout";
    }
    kill(-pid, SIGKILL); // helpers the command left behind
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    Display* display = openWatchingDisplay();
    if (!display) {
        std::fprintf(stderr, "mapwatch: cannot open the display\n");
        return 2;
    }

    int replyFd = -1;
    if (!options.replyFifo.empty()) {
        unlink(options.replyFifo.c_str());
        if (mkfifo(options.replyFifo.c_str(), 0600) != 0) {
            std::perror("mapwatch: reply FIFO");
            return 2;
        }
        replyFd = open(options.replyFifo.c_str(), O_RDONLY | O_NONBLOCK);
    }

    int stdinWriter = -1;
    const double started = nowMs();
    const pid_t pid = startCommand(options, &stdinWriter);
    if (pid < 0) {
        std::perror("mapwatch: fork");
        return 2;
    }
    const Window window = waitForTopLevelMap(display, started + options.mapTimeoutMs);
    const double mapped = nowMs();

    Report report;

    rusage usage{};
    std::string status;
    if (!window) {
        report.add("map_ms", "none");
        status = reap(pid, 1000, true, &usage);
    } else {
        report.addMs("map_ms", mapped - started);
        sleepMs(options.settleMs);
        if (!options.shot.empty())
            report.add("shot", saveWindow(window, options.shot) ? options.shot : "failed");
        if (options.idleMs > 0) {
            const long long before = cpuNs(pid);
            const double from = nowMs();
            sleepMs(options.idleMs);
            const long long after = cpuNs(pid);
            if (before >= 0 && after >= 0)
                report.addMs("idle_cpu_pct", 100.0 * (after - before) / 1e6 / (nowMs() - from));
        }
        if (!options.pin.empty()) {
            int replyBytes = 0;
            double pressed = 0;
            const double ms = typePinAndTimeReply(display, window, options, replyFd, &replyBytes, &pressed);
            report.addMs("ok_reply_ms", ms);
            report.add("reply_bytes", std::to_string(replyBytes));
            status = reap(pid, 5000, false, &usage);
            if (ms >= 0 && status == "exit-0")
                report.addMs("ok_exit_ms", nowMs() - pressed);
        } else if (!options.closeFifo.empty()) {
            const int fd = openCloseChannel(options.closeFifo, nowMs() + 5000);
            const double written = nowMs();
            if (fd >= 0 && write(fd, "close", 5) == 5) {
                close(fd);
                int raw = 0;
                if (waitWithTimeout(pid, 5000, &usage, &raw)) {
                    report.addMs("close_exit_ms", nowMs() - written);
                    status = describe(raw);
                    kill(-pid, SIGKILL);
                } else {
                    report.add("close_exit_ms", "none");
                }
            } else {
                report.add("close_exit_ms", "none");
            }
            if (status.empty())
                status = reap(pid, 1000, true, &usage);
        } else {
            status = reap(pid, 5000, true, &usage);
        }
    }
    report.add("maxrss_kb", std::to_string(usage.ru_maxrss));
    report.add("status", status);
    report.print();

    if (stdinWriter >= 0)
        close(stdinWriter);
    if (replyFd >= 0) {
        close(replyFd);
        unlink(options.replyFifo.c_str());
    }
    XCloseDisplay(display);
    return window ? 0 : 1;
}
