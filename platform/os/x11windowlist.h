#pragma once

#include <map>

#include "windowlist.h"

typedef struct _XDisplay Display;
union _XEvent;

namespace kvos {

// WindowList on X11. The top-level windows are the children of the root window (with a window manager,
// its frames). Their geometry and map state are cached from structure events on the root, so a poll costs
// one stacking query (XQueryTree) however many windows there are; a window first seen is read once.
class X11WindowList : public WindowList {
public:
    explicit X11WindowList(const char* displayName = nullptr);
    ~X11WindowList() override;

    bool isOpen() const override { return m_display != nullptr; }
    std::vector<WindowEntry> visibleWindows() override;
    WId topLevelOf(WId window) override;
    bool exists(WId window) override;
    bool isIconic(WId window) override;
    bool geometry(WId window, QRect* rect) override;

    X11WindowList(const X11WindowList&) = delete;
    X11WindowList& operator=(const X11WindowList&) = delete;

private:
    struct Cached {
        QRect geometry;
        bool mapped = false;
        bool inputOnly = false;
    };
    // Brings the cache up to date with the structure events received so far (no round trip).
    void drainEvents();
    void handle(const _XEvent& event);
    // Reads a top-level window not seen before; false when it is already gone.
    bool readWindow(unsigned long window, Cached* cached);
    // Map state and rectangle of any window; false when it is gone.
    bool readState(unsigned long window, bool* viewable, QRect* rect);

    Display* m_display = nullptr;
    unsigned long m_root = 0;
    std::map<unsigned long, Cached> m_cache;
};

}  // namespace kvos
