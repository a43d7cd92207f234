// What mapwatch and clientwatch share: a monotonic clock in milliseconds, sleeping, the first map of a
// top-level window as the X server reports it, key presses through XTest, and the line they print.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

namespace xwatch {

inline double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline void sleepMs(int ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// A connection that hears of every window mapped on the root window; NULL without a display.
inline Display* openWatchingDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (display) {
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
    }
    return display;
}

// Waits for the first MapNotify of a child of the root window; 0 when none came in time.
inline Window waitForTopLevelMap(Display* display, double deadline)
{
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display))
                return event.xmap.window;
        }
        const double left = deadline - nowMs();
        if (left <= 0)
            return 0;
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left) + 1);
    }
}

inline void pressKey(Display* display, KeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// Focuses the window and types text (characters without Shift only); returns once the keys have been
// handled, so that a key pressed next is timed on its own. It waits as a person would first: a PIN
// dialog sets aside keys typed the moment it appears, as typing meant for another window.
inline void typeText(Display* display, Window window, const std::string& text)
{
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    sleepMs(400);
    for (const char c : text) {
        pressKey(display, static_cast<KeySym>(static_cast<unsigned char>(c)));
        sleepMs(10);
    }
    XSync(display, False);
    sleepMs(200);
}

// The one line of key=value pairs a watcher prints; times with three decimals, "none" for a negative one
// (nothing came).
class Report
{
public:
    void add(const char* key, const std::string& value)
    {
        m_line += std::string(m_line.empty() ? "" : " ") + key + "=" + value;
    }
    void addMs(const char* key, double ms)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", ms);
        add(key, ms < 0 ? "none" : text);
    }
    void print() const { std::printf("%s\n", m_line.c_str()); }

private:
    std::string m_line;
};

} // namespace xwatch
