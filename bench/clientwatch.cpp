// Shows one window through the client library and measures what mapwatch measures for the program
// started by hand: the call to the first top-level window mapped (as the X server reports it); for a
// status view, the call to its return (on screen and listening) and tp_view_close to its return; for
// the PIN dialog, the Return key to the call's return with the PIN. Prints one line of key=value
// pairs; times in milliseconds.
//
//   clientwatch --program P --key-file K [--settle MS] [--map-timeout MS] KIND [ARG]
//   KIND: verify PIN | transaction ROWS | press-ok TEXT | key-generation | notice MODE
#include "xwatch.h"

#include <tokenprompt/client.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xwatch;

constexpr int kCallTimeoutMs = 30000;

struct Options
{
    std::string program;
    std::string keyFile;
    int settleMs = 100;
    int mapTimeoutMs = 20000;
    std::string kind;
    std::string argument;
};

[[noreturn]] void usage()
{
    std::fprintf(
        stderr,
        "usage: clientwatch --program P --key-file K [--settle MS] [--map-timeout MS] KIND [ARG]\n"
        "       KIND: verify PIN | transaction ROWS | press-ok TEXT | key-generation | notice MODE\n");
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string arg = argv[i];
        const char* value = argv[i + 1];
        if (arg == "--program")
            options.program = value;
        else if (arg == "--key-file")
            options.keyFile = value;
        else if (arg == "--settle")
            options.settleMs = std::atoi(value);
        else if (arg == "--map-timeout")
            options.mapTimeoutMs = std::atoi(value);
        else
            usage();
    }
    if (i >= argc || options.program.empty() || options.keyFile.empty())
        usage();
    options.kind = argv[i++];
    if (i < argc)
        options.argument = argv[i++];
    if (i != argc || (options.kind != "key-generation" && options.argument.empty()))
        usage();
    return options;
}

// The rows bench.py writes to the transaction file when the program is started by hand.
struct Rows
{
    explicit Rows(int count)
    {
        for (int i = 0; i < count; ++i) {
            char value[64];
            if (i % 2)
                std::snprintf(value, sizeof value, "6222 0000 %06d", i);
            else
                std::snprintf(value, sizeof value, "%d.00元", i);
            labels.push_back((i % 2 ? "收款账户" : "金额") + std::to_string(i));
            values.push_back(value);
        }
        for (int i = 0; i < count; ++i)
            rows.push_back(tp_row{labels[i].c_str(), values[i].c_str(), 0});
    }
    std::vector<std::string> labels, values;
    std::vector<tp_row> rows;
};

// The call under measure, run on a thread of its own while the main thread watches the X server.
class Call
{
public:
    Call(tp_client* client, const Options& options)
        : m_client(client), m_options(options),
          m_rows(options.kind == "transaction" ? std::atoi(options.argument.c_str()) : 0)
    {
    }

    void start()
    {
        m_started = nowMs();
        m_thread = std::thread([this] {
            m_result = run();
            m_returned = nowMs();
        });
    }

    void join() { m_thread.join(); }

    double started() const { return m_started; }
    double returned() const { return m_returned; }
    tp_result result() const { return m_result; }
    const char* pin() const { return m_pin; }
    bool isView() const { return m_options.kind != "verify" && m_options.kind != "notice"; }

private:
    tp_result run()
    {
        const std::string& kind = m_options.kind;
        if (kind == "verify")
            return tp_verify_pin(m_client, m_pin, sizeof m_pin, kCallTimeoutMs);
        if (kind == "transaction")
            return tp_view_transaction(m_client, m_rows.rows.data(), m_rows.rows.size(), kCallTimeoutMs);
        if (kind == "press-ok")
            return tp_view_press_ok(m_client, m_options.argument.c_str(), kCallTimeoutMs);
        if (kind == "key-generation")
            return tp_view_key_generation(m_client, kCallTimeoutMs);
        if (kind == "notice")
            return tp_notice(m_client, std::atoi(m_options.argument.c_str()), kCallTimeoutMs);
        usage();
    }

    tp_client* m_client;
    const Options& m_options;
    Rows m_rows;
    std::thread m_thread;
    double m_started = 0;
    double m_returned = 0;
    tp_result m_result = TP_SYSTEM_ERROR;
    char m_pin[TP_PIN_BUFFER_SIZE] = {};
};

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    Display* display = openWatchingDisplay();
    if (!display) {
        std::fprintf(stderr, "clientwatch: cannot open the display\n");
        return 2;
    }
    tp_client* client = tp_client_new();
    if (!client || tp_client_set_program(client, options.program.c_str()) != 0 ||
        tp_client_set_key_file(client, options.keyFile.c_str()) != 0) {
        std::perror("clientwatch: a new handle");
        return 2;
    }

    Report report;

    Call call(client, options);
    call.start();
    const Window window = waitForTopLevelMap(display, call.started() + options.mapTimeoutMs);
    report.addMs("map_ms", window ? nowMs() - call.started() : -1);
    if (!window) {
        tp_client_cancel(client);
        call.join();
    } else if (call.isView()) {
        call.join();
        report.addMs("open_ms", call.returned() - call.started());
        sleepMs(options.settleMs);
        const double closing = nowMs();
        const tp_result closed = tp_view_close(client, kCallTimeoutMs);
        report.addMs("close_return_ms", closed == TP_ANSWERED ? nowMs() - closing : -1);
    } else {
        sleepMs(options.settleMs);
        if (options.kind == "verify")
            typeText(display, window, options.argument);
        const double pressed = nowMs();
        pressKey(display, XK_Return);
        call.join();
        report.addMs("ok_return_ms", call.returned() - pressed);
        if (options.kind == "verify")
            report.add("pin_matches", options.argument == call.pin() ? "1" : "0");
    }
    report.add("result", std::to_string(call.result()));
    report.add("status", std::to_string(tp_client_exit_status(client)));
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    report.add("maxrss_kb", std::to_string(usage.ru_maxrss));
    report.print();
    tp_client_free(client);
    XCloseDisplay(display);
    return window && call.result() == TP_ANSWERED ? 0 : 1;
}
