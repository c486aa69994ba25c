#pragma once

#include <QObject>

typedef struct _XDisplay Display;
class QSocketNotifier;

namespace kvos {

// Whether see-through windows show what lies below them. On X11 that needs a compositing manager; without
// one the transparent parts of a window show black, on the screen and in every screen grab.
class DesktopComposition {
public:
    // True off X11 (other platforms, offscreen tests) and on X11 while a compositing manager runs.
    static bool translucentWindows();
};

// Follows a compositing manager that starts or stops while the client runs: the X server tells the owner
// changes of the manager's selection (XFixes), read on a connection of our own from the event loop.
class CompositionWatch : public QObject {
    Q_OBJECT

public:
    explicit CompositionWatch(QObject* parent = nullptr);
    ~CompositionWatch() override;

    // As DesktopComposition::translucentWindows, as of the last change the server reported.
    bool translucentWindows() const { return m_running; }

signals:
    void changed(bool translucentWindows);

private:
    void readEvents();
    bool ownerRuns();

    Display* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    unsigned long m_selection = 0;
    int m_eventBase = 0;
    bool m_running = true;
};

}  // namespace kvos
