#pragma once

#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QThread>
#include <QtGui/qwindowdefs.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "captureslot.h"
#include "screensharegeometry.h"

class AreaWindowShareWidget;
class CaptureClock;
class QWidget;
class SelectWindow;
class VedioCaptureThread;
class selectArea;
namespace kvos {
class WindowList;
}

// The screen-share controller. It opens the area selector or the window picker, turns the teacher's choice
// into a capture rectangle, shows the share frame around it, keeps the rectangle in step with a shared
// window that moves, is minimised or goes away, and drives the four capture workers. The pickers, the
// frames and the public operations belong to the GUI thread; run() is the controller thread, which tracks
// the window and starts, feeds and stops the workers.
class getScreenData : public QThread {
    Q_OBJECT
public:
    // Controller states, shared with the workers.
    enum State { Waiting = 1, Stopping = 2, Capturing = 3 };

    explicit getScreenData(QObject* parent = nullptr);
    ~getScreenData() override;

    // Ends a running share first.
    void openAreaPicker();
    // Modes 2, 3 and 4 (see ShareMode); the view is not used.
    void openWindowPicker(int mode, QWidget* view);
    // Ends the share: the controller thread winds down and the frames go. GUI thread, or the controller
    // thread when the shared window has gone.
    void stopCapture();

    // Replaces the controller's clock (tests); before a share starts.
    void setClock(CaptureClock* clock);

    int state() const { return m_state; }
    int mode() const { return m_mode; }
    // The rectangle the workers were last told to capture.
    QRect captureRect() const;
    WId sharedWindow() const { return m_sharedWindow; }
    int runningWorkers() const;
    AreaWindowShareWidget* areaFrame() const;
    AreaWindowShareWidget* windowFrame() const;
    selectArea* areaPicker() const;
    SelectWindow* windowPicker() const;
    // Closes a picker still open (GUI thread).
    void closePickers();

signals:
    void signal_shareScreenCancal(bool);
    void signal_shareScreenStart();
    void signal_shareScreenEnd();
    void signal_setGlobalPos(QRect);

private slots:
    void slot_getScreen(uint x, uint y, uint width, uint height);
    void slot_getWindow(WId hwnd);
    void slot_changeScreen(uint x, uint y, uint width, uint height);

protected:
    void run() override;

private:
    using Edges = ScreenShareGeometry::Edges;

    void startAreaShare(uint x, uint y, uint width, uint height);
    void startWindowShare(WId hwnd);
    // Starts the controller thread for a new share, unless it still runs. A share that is winding down
    // takes the pick along once it has ended (`pick` replays it).
    bool previousShareStopping(std::function<void()> pick);
    void beginShare();
    // A new choice while the controller thread runs: frame and rectangle were replaced, capturing goes on.
    void resumeForNewChoice();
    // Waiting -> capturing, unless the share is stopping; false when nothing changed.
    bool resumeCapturing();
    // GUI thread, after the run of share `serial` has ended.
    void shareEnded(unsigned int serial);
    void destroyFrames();
    QSize readScreenSize();

    void setCaptureRect(int x, int y, int width, int height);
    bool applyPendingRect();
    void pushCaptureSettings();
    bool checkSharedWindow(kvos::WindowList* windows);
    bool trackWindow(kvos::WindowList* windows, int mode);
    void stopWorkers();
    void resetShare(unsigned int serial);

    std::atomic<CaptureClock*> m_clock;

    // Guards the capture rectangle, the pending rectangle with its flag, the source window and the window
    // rectangles: written on the GUI thread and the controller thread, and taken up as one unit.
    mutable QMutex m_rectLock;
    QRect m_capture{0, 0, 0, 0};
    const unsigned int m_framesPerSecond = 15;
    QRect m_pending;  // (0, 0, -1, -1) until the first rectangle
    bool m_pendingSet = false;
    WId m_sourceWindow = 0;  // the shared window in mode 2; 0, the desktop, otherwise
    Edges m_windowRect;
    Edges m_lastWindowRect;

    QPointer<selectArea> m_areaPicker;
    QPointer<SelectWindow> m_windowPicker;
    std::atomic<WId> m_sharedWindow{0};  // 0 (the desktop) during an area share
    std::atomic<int> m_state{Waiting};
    QPointer<AreaWindowShareWidget> m_areaFrame;
    QPointer<AreaWindowShareWidget> m_windowFrame;
    // Whether the running share follows a window with its frame (read on the controller thread).
    std::atomic<bool> m_followWindow{false};
    std::atomic<int> m_requestedMode{0};
    std::atomic<int> m_mode{0};
    std::atomic<bool> m_minimised{false};
    std::atomic<int> m_screenWidth{0};
    std::atomic<int> m_screenHeight{0};

    // GUI thread: which share the controller thread serves, and a pick that waits for the previous share
    // to wind down.
    unsigned int m_shareSerial = 0;
    std::atomic<unsigned int> m_runSerial{0};
    std::function<void()> m_deferredPick;
    // The GUI thread's own window list (each thread has its own display connection).
    std::unique_ptr<kvos::WindowList> m_guiWindows;

    // Shared with the workers, freed after them.
    std::unique_ptr<std::map<unsigned int, int>> m_inFlight;
    std::unique_ptr<QMutex> m_sharedLock;
    std::unique_ptr<std::vector<CaptureSlot>> m_slots;
    std::vector<std::unique_ptr<VedioCaptureThread>> m_workers;
};
