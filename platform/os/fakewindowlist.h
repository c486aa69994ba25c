#pragma once

#include <QList>

#include <mutex>

#include "windowlist.h"

namespace kvos {

// WindowList for tests: windows the test lays out (topmost first), changed from any thread.
class FakeWindowList : public WindowList {
public:
    struct Window {
        WId id = 0;
        QRect geometry;
        bool visible = true;
        bool iconic = false;
    };

    // The windows, topmost first.
    void setWindows(const QList<Window>& windows);
    void addOnTop(const Window& window);
    void setGeometry(WId id, const QRect& geometry);
    void setIconic(WId id, bool iconic);
    void remove(WId id);
    // How many stacking queries were made.
    int queries() const;

    bool isOpen() const override { return true; }
    std::vector<WindowEntry> visibleWindows() override;
    WId topLevelOf(WId window) override;
    bool exists(WId window) override;
    bool isIconic(WId window) override;
    bool geometry(WId window, QRect* rect) override;

private:
    const Window* find(WId id) const;

    mutable std::mutex m_lock;
    QList<Window> m_windows;
    int m_queries = 0;
};

}  // namespace kvos
