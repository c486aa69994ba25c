#pragma once

#include <QRect>
#include <QtGui/qwindowdefs.h>

#include <functional>
#include <memory>
#include <vector>

namespace kvos {

// One top-level window as the window list reports it.
struct WindowEntry {
    WId id = 0;
    QRect geometry;  // on the screen, border included
};

// The desktop's top-level windows: what lies under the mouse for the window picker, and where a shared
// window is for the screen-share controller. One object per thread (each owns its own display connection).
class WindowList {
public:
    using Factory = std::function<std::unique_ptr<WindowList>()>;

    virtual ~WindowList() = default;

    // False when the display could not be reached; the list is then empty and no window exists.
    virtual bool isOpen() const = 0;

    // The visible top-level windows, topmost first.
    virtual std::vector<WindowEntry> visibleWindows() = 0;

    // The top-level window that holds `window` (itself when it is one); 0 when it is gone.
    virtual WId topLevelOf(WId window) = 0;

    virtual bool exists(WId window) = 0;
    // Minimised, or otherwise taken off the screen while it still exists.
    virtual bool isIconic(WId window) = 0;
    // The window's rectangle on the screen, border included; false when it is gone.
    virtual bool geometry(WId window, QRect* rect) = 0;

    // A new list: the X11 one, unless a test has installed a factory.
    static std::unique_ptr<WindowList> create();
    // Installs a factory for create(); an empty one restores the X11 list.
    static void setFactory(Factory factory);
};

}  // namespace kvos
