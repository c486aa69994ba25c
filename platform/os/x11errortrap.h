#pragma once

#include <shared_mutex>

typedef struct _XDisplay Display;

namespace kvos {

// Keeps X protocol errors on our own display connections from ending the process (Xlib's default handler
// exits) and lets a call see whether its requests failed. Errors of connections that are not watched go to
// the handler that was installed before (Qt's, or Xlib's default).
class X11ErrorTrap {
public:
    // Opens a connection of our own, watched for its whole life; null when there is no X server.
    static Display* openDisplay(const char* displayName = nullptr);
    // Collects late errors while still watched (unwatched ones would reach Xlib's handler, which exits),
    // then closes the connection under extensionLock().
    static void closeDisplay(Display* display);
    // libXext finds a connection's extension record through a cache it reads without a lock, so a record
    // freed by a connection closing on one thread can be read by an extension call on another (the capture
    // workers each have their own connection). Calls that use an extension (XShm, XFixes, XComposite) hold
    // this shared; closeDisplay holds it exclusively.
    static std::shared_mutex& extensionLock();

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
