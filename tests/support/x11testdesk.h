#pragma once

// Windows of a test's own on the X server of DISPLAY, for the screen-capture suites: override-redirect
// windows (no window manager moves them) filled with solid colours, the pointer moved, a solid red cursor.
// Header only, and included after every Qt header (Xlib's macros clash with Qt's names); its users link
// the X11 libraries themselves.
#include <QDebug>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>

// The largest difference of one colour channel between two 0xRRGGBB colours.
inline int ColourDistance(unsigned a, unsigned b) {
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return most;
}

class X11TestDesk {
public:
    ~X11TestDesk() {
        if (m_display) XCloseDisplay(m_display);
    }
    // False when there is no X server. Xlib says nothing when the connection itself fails, so the
    // failure is logged with the system's reason.
    bool open() {
        errno = 0;
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            const int error = errno;
            qWarning("cannot open the X display \"%s\": %s", qgetenv("DISPLAY").constData(),
                     error ? strerror(error) : "refused by the server");
            return false;
        }
        m_root = DefaultRootWindow(m_display);
        return true;
    }
    Display* display() const { return m_display; }
    Window root() const { return m_root; }

    // A mapped window of that colour; returns once the server has mapped it.
    Window makeWindow(const QRect& rect, unsigned long background = 0) {
        XSetWindowAttributes attributes;
        attributes.override_redirect = True;
        attributes.background_pixel = background;
        const Window w = XCreateWindow(m_display, m_root, rect.x(), rect.y(), unsigned(rect.width()),
                                       unsigned(rect.height()), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XSelectInput(m_display, w, StructureNotifyMask);
        XMapRaised(m_display, w);
        XEvent event;
        do XWindowEvent(m_display, w, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        m_windows.push_back(w);
        return w;
    }
    // Destroys the windows made so far that the test has not destroyed itself.
    void destroyWindows() {
        for (Window w : m_windows) XDestroyWindow(m_display, w);
        m_windows.clear();
        XSync(m_display, False);
    }
    void forget(Window w) {
        m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), w), m_windows.end());
    }

    void fill(Window w, const QRect& rect, unsigned long colour) {
        GC gc = XCreateGC(m_display, w, 0, nullptr);
        XSetForeground(m_display, gc, colour);
        XFillRectangle(m_display, w, gc, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
        XFreeGC(m_display, gc);
        XSync(m_display, False);
    }
    void movePointer(const QPoint& at) {
        XWarpPointer(m_display, 0, m_root, 0, 0, 0, 0, at.x(), at.y());
        XSync(m_display, False);
    }
    // A 16x16 solid red cursor over `w`, its hot spot at its centre; XFreeCursor it when done.
    Cursor setRedCursor(Window w) {
        std::vector<char> bits(16 * 2, char(0xff));
        const Pixmap source = XCreateBitmapFromData(m_display, w, bits.data(), 16, 16);
        const Pixmap mask = XCreateBitmapFromData(m_display, w, bits.data(), 16, 16);
        XColor red{}, black{};
        red.red = 0xffff;
        red.flags = black.flags = DoRed | DoGreen | DoBlue;
        const Cursor cursor = XCreatePixmapCursor(m_display, source, mask, &red, &black, 8, 8);
        XDefineCursor(m_display, w, cursor);
        XFreePixmap(m_display, source);
        XFreePixmap(m_display, mask);
        return cursor;
    }

private:
    Display* m_display = nullptr;
    Window m_root = 0;
    std::vector<Window> m_windows;
};
