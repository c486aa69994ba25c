#pragma once

typedef struct _XDisplay Display;

namespace kvos {

// Keeps X protocol errors on our own display connections from ending the process (Xlib's default handler
// exits) and lets a call see whether its requests failed. Errors of connections that are not watched go to
// the handler that was installed before (Qt's, or Xlib's default).
class X11ErrorTrap {
public:
    // A watched connection's errors are recorded instead of handled; watch it for its whole life.
    static void watch(Display* display);
    static void unwatch(Display* display);

    // Begins a scope: forgets earlier errors of the (watched) display.
    explicit X11ErrorTrap(Display* display);

    // Waits until the server has handled every request sent so far, then returns the error code of the
    // first one that failed since the scope began (0: none).
    int sync();

    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

private:
    Display* m_display;
};

}  // namespace kvos
