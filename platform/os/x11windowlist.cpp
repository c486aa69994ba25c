/*
 * Lists the top-level windows from the top down and answers questions about single windows.
 * visibleWindows() first applies the structure events received so far to m_cache, then takes the
 * stacking order from XQueryTree and reads only the windows the cache lacks. Questions about a
 * given window skip the cache and ask the server, since that window may be nested below a
 * top-level one.
 */
#include "x11windowlist.h"

#include <cstdlib>
#include <set>

#include "log.h"
#include "x11errortrap.h"

// X headers last: their macros (None, Bool, Status) clash with Qt's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kvos {

namespace {
// X gives width and height without the border but x and y at its outer corner: 200x100 at (10, 20)
// with border 2 becomes 204x104 at (10, 20).
QRect OuterRect(int x, int y, int width, int height, int border) {
    return QRect(x, y, width + 2 * border, height + 2 * border);
}
}  // namespace

X11WindowList::X11WindowList(const char* displayName) {
    m_display = X11ErrorTrap::openDisplay(displayName);
    if (!m_display) {
        const char* name = displayName ? displayName : getenv("DISPLAY");
        LogWrite(LOG_ERROR, "window list: cannot open display \"%s\"", name ? name : "");
        return;
    }
    m_root = DefaultRootWindow(m_display);
    // Selected before the first tree query, so no change after it goes unseen.
    XSelectInput(m_display, m_root, SubstructureNotifyMask);
}

X11WindowList::~X11WindowList() { X11ErrorTrap::closeDisplay(m_display); }

void X11WindowList::drainEvents() {
    XEvent event;
    while (XPending(m_display) > 0) {
        XNextEvent(m_display, &event);
        handle(event);
    }
}

// Events for windows not in the cache are dropped, as visibleWindows() reads such a window whole
// when it meets it.
void X11WindowList::handle(const XEvent& event) {
    switch (event.type) {
        case ConfigureNotify: {
            const XConfigureEvent& e = event.xconfigure;
            auto it = m_cache.find(e.window);
            if (it != m_cache.end())
                it->second.geometry = OuterRect(e.x, e.y, e.width, e.height, e.border_width);
            break;
        }
        // Sent when a resize of the parent moves the window; its size does not change.
        case GravityNotify: {
            auto it = m_cache.find(event.xgravity.window);
            if (it != m_cache.end()) it->second.geometry.moveTo(event.xgravity.x, event.xgravity.y);
            break;
        }
        case MapNotify: {
            auto it = m_cache.find(event.xmap.window);
            if (it != m_cache.end()) it->second.mapped = true;
            break;
        }
        case UnmapNotify: {
            auto it = m_cache.find(event.xunmap.window);
            if (it != m_cache.end()) it->second.mapped = false;
            break;
        }
        // The server can give the id to a new window, which must not inherit the old entry.
        case DestroyNotify:
            m_cache.erase(event.xdestroywindow.window);
            break;
        case ReparentNotify:
            // Read again if it comes back to the root, forgotten if it went into a frame.
            m_cache.erase(event.xreparent.window);
            break;
        default:
            break;
    }
}

bool X11WindowList::readWindow(unsigned long window, Cached* cached) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return false;
    cached->geometry =
        OuterRect(attributes.x, attributes.y, attributes.width, attributes.height, attributes.border_width);
    cached->mapped = attributes.map_state != IsUnmapped;
    cached->inputOnly = attributes.c_class == InputOnly;
    return true;
}

std::vector<WindowEntry> X11WindowList::visibleWindows() {
    std::vector<WindowEntry> windows;
    if (!m_display) return windows;
    drainEvents();

    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, m_root, &rootReturn, &parent, &children, &count)) return windows;

    std::set<unsigned long> present;
    // The tree lists the children bottom to top.
    for (unsigned int i = count; i-- > 0;) {
        const unsigned long id = children[i];
        present.insert(id);
        auto it = m_cache.find(id);
        if (it == m_cache.end()) {
            Cached cached;
            if (!readWindow(id, &cached)) continue;
            it = m_cache.emplace(id, cached).first;
        }
        if (it->second.mapped && !it->second.inputOnly) windows.push_back({WId(id), it->second.geometry});
    }
    if (children) XFree(children);
    // Drops windows the tree no longer lists, such as one destroyed after the events were drained.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (present.count(it->first))
            ++it;
        else
            it = m_cache.erase(it);
    }
    return windows;
}

// Climbs from parent to parent until the root is next: for a client directly inside a frame, the
// first step moves to the frame and the second returns it. The root itself, a window that is gone
// and a null window give 0.
WId X11WindowList::topLevelOf(WId window) {
    if (!m_display || !window) return 0;
    unsigned long current = window;
    // A window manager nests client windows a level or two below the root; this bound only guards the loop.
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, current, &rootReturn, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (current == m_root) return 0;
        if (parent == m_root) return WId(current);
        current = parent;
    }
    return 0;
}

// Either pointer may be null when the caller does not need that value. XGetWindowAttributes gives
// a position relative to the parent, so the corner inside the border is translated to the root
// instead. If that gives (102, 52), a 200x100 window with border 2 yields 204x104 at (100, 50).
bool X11WindowList::readState(unsigned long window, bool* viewable, QRect* rect) {
    if (!m_display || !window) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return false;
    if (viewable) *viewable = attributes.map_state == IsViewable;
    if (rect) {
        int x = 0, y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(m_display, window, m_root, 0, 0, &x, &y, &child)) return false;
        const int border = attributes.border_width;
        *rect = OuterRect(x - border, y - border, attributes.width, attributes.height, border);
    }
    return true;
}

bool X11WindowList::exists(WId window) { return readState(window, nullptr, nullptr); }

// True for an existing window that is not viewable for whatever reason, an unmapped ancestor
// included; a window that is gone gives false.
bool X11WindowList::isIconic(WId window) {
    bool viewable = false;
    return readState(window, &viewable, nullptr) && !viewable;
}

bool X11WindowList::geometry(WId window, QRect* rect) { return readState(window, nullptr, rect); }

}  // namespace kvos
