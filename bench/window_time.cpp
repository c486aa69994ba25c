// Exec to the first window on the screen: starts a program (the rest of the command line) and prints the
// milliseconds until the X server maps its first top-level window, then ends it. The window is the first
// one mapped that is not override-redirect (a tooltip or menu) and names the program's pid
// (_NET_WM_PID, which Qt sets). Its name goes to stderr. Exits 1 when the program ends or no window
// comes within a minute.
//   window_time PROGRAM [ARGS...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {
long WindowPid(Display* display, Window window) {
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 32 && items == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// A window that went away before it was asked about is no error here.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_time PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_time: no display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "window_time: cannot start %s\n", argv[1]);
        return 1;
    }
    double ms = -1;
    while (ms < 0 && std::chrono::steady_clock::now() - start < std::chrono::minutes(1)) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "window_time: %s ended before its window\n", argv[1]);
            return 1;
        }
        if (!XPending(display)) {
            pollfd wait = {ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.override_redirect) continue;
        const auto mapped = std::chrono::steady_clock::now();
        if (WindowPid(display, event.xmap.window) != child) continue;
        ms = std::chrono::duration<double, std::milli>(mapped - start).count();
        char* name = nullptr;
        XFetchName(display, event.xmap.window, &name);
        std::fprintf(stderr, "window_time: \"%s\" mapped\n", name ? name : "");
        if (name) XFree(name);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (ms < 0) {
        std::fprintf(stderr, "window_time: no window from %s within a minute\n", argv[1]);
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}
