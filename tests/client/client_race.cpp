// Two status views of the real program, opened from two threads with a handle each and closed in
// alternating order, round after round. Each close must end its own view and leave the other one on
// screen; after every round no child, no descriptor and no new entry in /tmp may be left.
//
//   client_race PROGRAM KEY_FILE ROUNDS
//
// Prints one line of figures (open = call to "on screen and listening", close = call to return, in
// milliseconds) and exits 0 when every round passed, 1 otherwise, naming each failure on stderr.
// The end-to-end tests run a few rounds; bench/run runs a hundred under load.
#include <tokenprompt/client.h>

#include <dirent.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a view to start on a loaded machine; short enough that a stuck round ends.
constexpr int kCallTimeoutMs = 30000;
// How long the other view must outlive the first close: longer than a view takes to end on "close".
constexpr auto kOtherStillOpenAfter = std::chrono::milliseconds(300);

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::set<std::string> entries(const char* directory)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(directory)) {
        while (const dirent* entry = readdir(dir))
            names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The children this thread started: the library starts the program from the calling thread.
std::vector<pid_t> childrenOfThisThread()
{
    std::ifstream file("/proc/self/task/" + std::to_string(gettid()) + "/children");
    std::vector<pid_t> pids;
    for (pid_t pid = 0; file >> pid;)
        pids.push_back(pid);
    return pids;
}

// Running and not yet a zombie.
bool running(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    const auto afterName = line.rfind(')');
    return afterName != std::string::npos && afterName + 2 < line.size() && line[afterName + 2] != 'Z';
}

bool anyChildLeft()
{
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD;
}

struct View
{
    tp_client* client = nullptr;
    pid_t pid = 0;
    tp_result opened = TP_SYSTEM_ERROR;
    tp_result closed = TP_SYSTEM_ERROR;
    int exitStatus = -1;
    double openMs = 0;
    double closeMs = 0;
    bool otherStayedOpen = true; // checked by the view that closes first
};

tp_result open(View& view, int round, int index)
{
    // Both kinds of view, each thread taking the other one every round.
    if ((round + index) % 2 == 0) {
        const tp_row rows[] = {{"Payee", "Li Na", 0}, {"Amount", "100.00", 1}};
        return tp_view_transaction(view.client, rows, 2, kCallTimeoutMs);
    }
    return tp_view_key_generation(view.client, kCallTimeoutMs);
}

class Round
{
public:
    Round(const char* program, const char* keyFile, int number) : m_number(number), m_firstToClose(number % 2)
    {
        for (View& view : m_views) {
            view.client = tp_client_new();
            if (!view.client || tp_client_set_program(view.client, program) != 0 ||
                tp_client_set_key_file(view.client, keyFile) != 0) {
                std::perror("client_race: a new handle");
                std::exit(2);
            }
        }
    }

    ~Round()
    {
        for (View& view : m_views)
            tp_client_free(view.client);
    }

    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;

    const View& view(int index) const { return m_views[index]; }
    int firstToClose() const { return m_firstToClose; }

    void run()
    {
        std::thread a(&Round::side, this, 0);
        std::thread b(&Round::side, this, 1);
        a.join();
        b.join();
    }

private:
    void side(int index)
    {
        View& self = m_views[index];
        View& other = m_views[1 - index];
        const auto openStart = Clock::now();
        self.opened = open(self, m_number, index);
        self.openMs = msSince(openStart);
        const std::vector<pid_t> children = childrenOfThisThread();
        self.pid = children.size() == 1 ? children.front() : -1;
        ++m_opened;
        while (m_opened.load() < 2)
            std::this_thread::yield();
        while (m_closeTurn.load() != (index == m_firstToClose ? 0 : 1))
            std::this_thread::yield();
        const auto closeStart = Clock::now();
        self.closed = tp_view_close(self.client, kCallTimeoutMs);
        self.closeMs = msSince(closeStart);
        self.exitStatus = tp_client_exit_status(self.client);
        if (index == m_firstToClose) {
            std::this_thread::sleep_for(kOtherStillOpenAfter);
            self.otherStayedOpen = other.pid > 0 && running(other.pid);
        }
        ++m_closeTurn;
    }

    View m_views[2];
    std::atomic<int> m_opened{0};
    std::atomic<int> m_closeTurn{0};
    const int m_number;
    const int m_firstToClose;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::atoi(argv[3]) <= 0) {
        std::fprintf(stderr, "usage: client_race PROGRAM KEY_FILE ROUNDS\n");
        return 2;
    }
    const int rounds = std::atoi(argv[3]);
    const std::set<std::string> tmpBefore = entries("/tmp");
    const std::size_t descriptorsBefore = entries("/proc/self/fd").size();
    std::vector<double> openMs;
    std::vector<double> closeMs;
    int failures = 0;
    auto fail = [&failures](int round, const std::string& what) {
        std::fprintf(stderr, "client_race: round %d: %s\n", round, what.c_str());
        ++failures;
    };

    for (int number = 0; number < rounds; ++number) {
        {
            Round round(argv[1], argv[2], number);
            round.run();
            for (int i = 0; i < 2; ++i) {
                const View& view = round.view(i);
                const std::string who = "view " + std::to_string(i) + ": ";
                if (view.opened != TP_ANSWERED)
                    fail(number, who + "open: " + tp_result_string(view.opened) + ", " +
                                     tp_client_error(view.client));
                if (view.pid <= 0)
                    fail(number, who + "not exactly one child of its thread");
                if (view.closed != TP_ANSWERED || view.exitStatus != 0)
                    fail(number, who + "close: " + tp_result_string(view.closed) + ", exit status " +
                                     std::to_string(view.exitStatus));
                if (i == round.firstToClose() && !view.otherStayedOpen)
                    fail(number, who + "its close ended the other view too");
                openMs.push_back(view.openMs);
                closeMs.push_back(view.closeMs);
            }
        }
        if (anyChildLeft())
            fail(number, "a child is left");
        if (entries("/proc/self/fd").size() != descriptorsBefore)
            fail(number, "descriptors are left");
        if (entries("/tmp") != tmpBefore)
            fail(number, "/tmp has changed");
    }
    std::printf("rounds=%d failures=%d open_median_ms=%.1f open_max_ms=%.1f close_median_ms=%.1f "
                "close_max_ms=%.1f\n",
                rounds, failures, median(openMs), maximum(openMs), median(closeMs), maximum(closeMs));
    return failures == 0 ? 0 : 1;
}
