/*
 * Keeps X errors on watched displays from ending the program, which Xlib's default handler would
 * do. openDisplay() watches a display; constructing a trap clears its record, and sync()
 * afterwards returns the first error seen since. One process-wide handler fills the records under
 * g_lock and passes errors of other displays to the handler that was there before.
 */
#include "x11errortrap.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace kvos {

namespace {
std::mutex g_lock;
std::map<Display*, int>* g_errors = nullptr;  // watched display -> first error code since the last reset
XErrorHandler g_previous = nullptr;
std::once_flag g_installed;

int RecordError(Display* display, XErrorEvent* event) {
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_errors->find(display);
        if (it != g_errors->end()) {
            // 0 stands for no error, so an event with code 0 is kept as -1.
            if (it->second == 0) it->second = event->error_code ? event->error_code : -1;
            return 0;
        }
        previous = g_previous;
    }
    return previous ? previous(display, event) : 0;
}
}  // namespace

Display* X11ErrorTrap::openDisplay(const char* displayName) {
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    Display* display = XOpenDisplay(displayName);
    if (display) watch(display);
    return display;
}

void X11ErrorTrap::closeDisplay(Display* display) {
    if (!display) return;
    // Brings in late errors while the display is still watched; after unwatch() they would reach
    // the previous handler.
    XSync(display, False);
    unwatch(display);
    std::unique_lock<std::shared_mutex> lock(extensionLock());
    XCloseDisplay(display);
}

std::shared_mutex& X11ErrorTrap::extensionLock() {
    static std::shared_mutex* lock = new std::shared_mutex;  // lives until exit: grabs may run that late
    return *lock;
}

void X11ErrorTrap::watch(Display* display) {
    std::call_once(g_installed, [] {
        std::lock_guard<std::mutex> lock(g_lock);
        g_errors = new std::map<Display*, int>();  // lives until exit: the handler may run at any time
        g_previous = XSetErrorHandler(RecordError);
    });
    std::lock_guard<std::mutex> lock(g_lock);
    (*g_errors)[display] = 0;
}

void X11ErrorTrap::unwatch(Display* display) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_errors) g_errors->erase(display);
}

// Traps on one display share its record, so a second trap also clears what the first has seen.
X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_errors) {
        auto it = g_errors->find(display);
        if (it != g_errors->end()) it->second = 0;
    }
}

int X11ErrorTrap::sync() {
    // Errors arrive late, so this waits until the server has handled the requests sent so far. It
    // precedes the lock, which RecordError() may take on this same thread.
    XSync(m_display, False);
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_errors) return 0;
    auto it = g_errors->find(m_display);
    return it == g_errors->end() ? 0 : it->second;
}

}  // namespace kvos
