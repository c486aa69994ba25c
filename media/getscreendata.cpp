#include "getscreendata.h"

#include <QGuiApplication>
#include <QScreen>

#include "areawindowsharewidget.h"
#include "captureclock.h"
#include "capturesettings.h"
#include "czegosdkinterface.h"
#include "log.h"
#include "selectarea.h"
#include "selectwindow.h"
#include "threadstart.h"
#include "vediocapturethread.h"
#include "watermark.h"
#include "windowlist.h"

namespace {
const int kWorkers = 4;
const int kAreaShare = 1;
const int kWindowContent = 2;
const int kWindowRegion = 3;
const int kDesktopOfWindowSize = 4;
const unsigned int kRestMs = 5;
const unsigned int kSlackMs = 3;
// Lets the workers finish the capture they are in before the caller goes on.
const unsigned long kStopSettleMs = 150;

CZegoSDKInterface* Sdk() { return CZegoSDKInterface::Instance(); }
}  // namespace

getScreenData::getScreenData(QObject* parent)
    : QThread(parent),
      m_clock(CaptureClock::system()),
      m_inFlight(std::make_unique<std::map<unsigned int, int>>()),
      m_sharedLock(std::make_unique<QMutex>()),
      m_slots(std::make_unique<std::vector<CaptureSlot>>(kWorkers)) {
    for (int i = 0; i < kWorkers; ++i)
        m_workers.push_back(std::make_unique<VedioCaptureThread>(i, *m_slots, *m_inFlight, *m_sharedLock));
}

getScreenData::~getScreenData() {
    m_deferredPick = nullptr;
    m_state = Stopping;
    // The loop ends within a pass and stops the workers on its way out.
    wait();
    if (m_areaFrame) delete m_areaFrame.data();
    if (m_windowFrame) delete m_windowFrame.data();
    if (m_areaPicker) delete m_areaPicker.data();
    if (m_windowPicker) delete m_windowPicker.data();
    // Each worker's destructor stops it; the map, the lock and the slots they use go after them.
    m_workers.clear();
    m_inFlight.reset();
    m_sharedLock.reset();
    m_slots.reset();
}

void getScreenData::setClock(CaptureClock* clock) { m_clock = clock ? clock : CaptureClock::system(); }

QRect getScreenData::captureRect() const {
    QMutexLocker lock(&m_rectLock);
    return m_capture;
}

int getScreenData::runningWorkers() const {
    int running = 0;
    for (const auto& worker : m_workers) running += worker->isRunning();
    return running;
}

AreaWindowShareWidget* getScreenData::areaFrame() const { return m_areaFrame.data(); }

AreaWindowShareWidget* getScreenData::windowFrame() const { return m_windowFrame.data(); }

selectArea* getScreenData::areaPicker() const { return m_areaPicker.data(); }

SelectWindow* getScreenData::windowPicker() const { return m_windowPicker.data(); }

// ---- pickers (GUI thread) -----------------------------------------------------------------------------

void getScreenData::closePickers() {
    // A picker covers the whole screen: one left open after its share was given up would hold the desktop.
    if (m_areaPicker) m_areaPicker->deleteLater();
    if (m_windowPicker) m_windowPicker->deleteLater();
    m_areaPicker = nullptr;
    m_windowPicker = nullptr;
}

void getScreenData::openAreaPicker() {
    closePickers();
    if (isRunning()) stopCapture();
    auto* picker = new selectArea;
    m_areaPicker = picker;
    connect(picker, &selectArea::signal_sendPos, this, &getScreenData::slot_getScreen);
    connect(picker, &selectArea::signal_cancal, this, &getScreenData::signal_shareScreenCancal);
    LogWrite(LOG_DEBUG, "screen share: area picker opened");
}

void getScreenData::openWindowPicker(int mode, QWidget* /*view*/) {
    closePickers();
    if (isRunning()) stopCapture();
    m_requestedMode = mode;
    auto* picker = new SelectWindow;
    m_windowPicker = picker;
    connect(picker, &SelectWindow::signal_sendWindow, this, &getScreenData::slot_getWindow);
    connect(picker, &SelectWindow::signal_cancal, this, &getScreenData::signal_shareScreenCancal);
    LogWrite(LOG_DEBUG, "screen share: window picker opened (mode %d)", mode);
}

void getScreenData::slot_getScreen(uint x, uint y, uint width, uint height) {
    // The picker has closed itself; it goes once its signal has returned.
    selectArea* picker = qobject_cast<selectArea*>(sender());
    if (!picker) picker = m_areaPicker;
    if (picker) picker->deleteLater();
    if (picker == m_areaPicker) m_areaPicker = nullptr;
    if (previousShareStopping([this, x, y, width, height] { startAreaShare(x, y, width, height); })) return;
    startAreaShare(x, y, width, height);
}

void getScreenData::slot_getWindow(WId hwnd) {
    SelectWindow* picker = qobject_cast<SelectWindow*>(sender());
    if (!picker) picker = m_windowPicker;
    if (picker) picker->deleteLater();
    if (picker == m_windowPicker) m_windowPicker = nullptr;
    if (previousShareStopping([this, hwnd] { startWindowShare(hwnd); })) return;
    startWindowShare(hwnd);
}

void getScreenData::slot_changeScreen(uint x, uint y, uint width, uint height) {
    QRect capture;
    if (!ScreenShareGeometry::changedCapture(x, y, width, height, &capture)) {
        LogWrite(LOG_DEBUG, "screen share: area %ux%u outside the limits, kept the last one", width, height);
        return;
    }
    Sdk()->SetEncodeResolution(capture.width(), capture.height());
    setCaptureRect(capture.x(), capture.y(), capture.width(), capture.height());
}

bool getScreenData::previousShareStopping(std::function<void()> pick) {
    if (!isRunning() || m_state != Stopping) return false;
    // Started now, the new share would be wound down and its frame deleted with the old one.
    LogWrite(LOG_DEBUG, "screen share: the previous share is still ending, the new one follows it");
    m_deferredPick = std::move(pick);
    return true;
}

QSize getScreenData::readScreenSize() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(0, 0);
    m_screenWidth = size.width();
    m_screenHeight = size.height();
    return size;
}

void getScreenData::startAreaShare(uint x, uint y, uint width, uint height) {
    QRect capture;
    if (!ScreenShareGeometry::areaCapture(x, y, width, height, readScreenSize(), &capture)) {
        LogWrite(LOG_DEBUG, "screen share: area %ux%u at (%u, %u) too small, ignored", width, height, x, y);
        return;
    }
    Sdk()->SetEncodeResolution(capture.width(), capture.height());
    m_mode = kAreaShare;
    m_sharedWindow = 0;
    m_followWindow = false;
    setCaptureRect(capture.x(), capture.y(), capture.width(), capture.height());

    // One share, one frame: a frame left from before goes, whatever kind it was.
    destroyFrames();
    auto* frame = new AreaWindowShareWidget(nullptr);
    m_areaFrame = frame;
    frame->setMovable(1);
    frame->slot_setGlobalPos(ScreenShareGeometry::frameRect(capture.topLeft(), capture.size()));
    connect(frame, &AreaWindowShareWidget::signal_sendPos, this, &getScreenData::slot_changeScreen);
    connect(frame, &AreaWindowShareWidget::signal_closeBoard, this, &getScreenData::signal_shareScreenEnd);
    frame->show();
    LogWrite(LOG_DEBUG, "screen share: area %dx%d at (%d, %d)", capture.width(), capture.height(),
             capture.x(), capture.y());

    if (!isRunning())
        beginShare();
    else
        resumeForNewChoice();
}

void getScreenData::startWindowShare(WId hwnd) {
    const int mode = m_requestedMode;
    readScreenSize();
    if (!m_guiWindows) m_guiWindows = kvos::WindowList::create();
    m_mode = mode;
    m_sharedWindow = hwnd;
    QRect window(0, 0, 0, 0);
    m_guiWindows->geometry(hwnd, &window);
    {
        QMutexLocker lock(&m_rectLock);
        m_windowRect = Edges::of(window);
        // Another window of the same rectangle still needs its own capture settings.
        m_lastWindowRect = Edges();
    }
    const QSize encode = ScreenShareGeometry::windowEncodeSize(window, mode);
    Sdk()->SetEncodeResolution(encode.width(), encode.height());

    destroyFrames();
    auto* frame = new AreaWindowShareWidget(nullptr);
    m_windowFrame = frame;
    m_followWindow = true;
    frame->setMovable(0);
    connect(frame, &AreaWindowShareWidget::signal_closeBoard, this, &getScreenData::signal_shareScreenEnd);
    connect(this, &getScreenData::signal_setGlobalPos, frame, &AreaWindowShareWidget::slot_setGlobalPos);
    frame->show();
    LogWrite(LOG_DEBUG, "screen share: window 0x%lx, mode %d", static_cast<unsigned long>(hwnd), mode);

    if (!checkSharedWindow(m_guiWindows.get())) {
        // Gone between the pick and now: the end is reported, and no share starts for it.
        destroyFrames();
        m_followWindow = false;
        m_mode = 0;
        return;
    }
    trackWindow(m_guiWindows.get(), mode);

    if (!isRunning())
        beginShare();
    else
        resumeForNewChoice();
}

void getScreenData::beginShare() {
    m_deferredPick = nullptr;
    m_runSerial = ++m_shareSerial;
    emit signal_shareScreenStart();
    m_state = Capturing;
    StartQThread(this, QThread::InheritPriority);
}

void getScreenData::resumeForNewChoice() {
    // The running share may have been paused for a minimised window; the new choice is captured (a window
    // that is itself minimised pauses again on the next pass). The settings go out again with the state.
    if (!resumeCapturing()) return;
    QMutexLocker lock(&m_rectLock);
    m_pendingSet = true;
}

bool getScreenData::resumeCapturing() {
    m_minimised = false;
    int waiting = Waiting;
    return m_state.compare_exchange_strong(waiting, Capturing);
}

void getScreenData::shareEnded(unsigned int serial) {
    // A newer share has begun meanwhile: the frames are its own.
    if (serial != m_shareSerial) return;
    // The run has posted this on its way out; only its last steps are left.
    wait();
    destroyFrames();
    if (m_deferredPick) {
        std::function<void()> pick = std::move(m_deferredPick);
        m_deferredPick = nullptr;
        pick();
    }
}

void getScreenData::destroyFrames() {
    for (QPointer<AreaWindowShareWidget>* frame : {&m_areaFrame, &m_windowFrame}) {
        if (!*frame) continue;
        // Deferred: the frame may be inside its own close-button handler.
        (*frame)->hide();
        if (watermark* mark = (*frame)->watermarkWindow()) mark->hide();
        (*frame)->deleteLater();
        *frame = nullptr;
    }
}

// ---- rectangles and settings (GUI and controller thread) ----------------------------------------------

void getScreenData::setCaptureRect(int x, int y, int width, int height) {
    const QRect pending = ScreenShareGeometry::pendingRect(x, y, width, height);
    const bool follow = m_followWindow;
    QRect frame;
    {
        // Published whole: the controller never takes up half a rectangle.
        QMutexLocker lock(&m_rectLock);
        m_pending = pending;
        if (follow)
            frame =
                ScreenShareGeometry::frameRect(QPoint(m_windowRect.left, m_windowRect.top), pending.size());
        m_pendingSet = true;
    }
    if (follow) emit signal_setGlobalPos(frame);
}

bool getScreenData::applyPendingRect() {
    QMutexLocker lock(&m_rectLock);
    if (!m_pendingSet) return false;
    m_capture = QRect(m_pending.left(), m_pending.top(), m_pending.right() - m_pending.left() + 1,
                      m_pending.bottom() - m_pending.top() + 1);
    m_sourceWindow = m_mode == kWindowContent ? m_sharedWindow.load() : 0;
    m_pendingSet = false;
    return true;
}

void getScreenData::pushCaptureSettings() {
    CaptureSettings settings;
    {
        QMutexLocker lock(&m_rectLock);
        settings.width = m_capture.width();
        settings.height = m_capture.height();
        settings.x = m_capture.x();
        settings.y = m_capture.y();
        settings.sourceWindow = m_sourceWindow;
    }
    settings.state = m_state;
    settings.mode = m_mode;
    for (auto& worker : m_workers) worker->applySettings(&settings);
    // Nothing captured yet: the encoder keeps what it has.
    if (settings.width > 0 && settings.height > 0)
        Sdk()->SetEncodeResolution(settings.width, settings.height);
}

void getScreenData::stopCapture() {
    m_state = Stopping;
    if (QThread::currentThread() == thread()) m_deferredPick = nullptr;
    pushCaptureSettings();
    for (auto& worker : m_workers) worker->clearSourceWindow();
    if (m_mode != kDesktopOfWindowSize) QThread::msleep(kStopSettleMs);
}

// ---- window tracking ----------------------------------------------------------------------------------

bool getScreenData::checkSharedWindow(kvos::WindowList* windows) {
    const WId window = m_sharedWindow;
    if (!windows->exists(window)) {
        LogWrite(LOG_DEBUG, "screen share: the shared window 0x%lx is gone, share ended",
                 static_cast<unsigned long>(window));
        stopCapture();
        emit signal_shareScreenEnd();
        return false;
    }
    // Compared and set in one step: a stop from the GUI thread is never undone here.
    if (windows->isIconic(window)) {
        int capturing = Capturing;
        if (m_state.compare_exchange_strong(capturing, Waiting)) {
            m_minimised = true;
            LogWrite(LOG_DEBUG, "screen share: the shared window is minimised, capturing paused");
            pushCaptureSettings();
        }
        return true;
    }
    if (m_minimised) {
        int waiting = Waiting;
        if (m_state.compare_exchange_strong(waiting, Capturing)) {
            m_minimised = false;
            LogWrite(LOG_DEBUG, "screen share: the shared window is back, capturing resumed");
            pushCaptureSettings();
        }
    }
    return true;
}

// Follows the shared window: the screen region under it (mode 3) or its own content (modes 2 and 4).
bool getScreenData::trackWindow(kvos::WindowList* windows, int mode) {
    QRect geometry;
    if (!windows->geometry(m_sharedWindow, &geometry)) return false;
    const Edges now = Edges::of(geometry);
    {
        QMutexLocker lock(&m_rectLock);
        m_windowRect = now;
        if (now == m_lastWindowRect) return true;
    }
    QRect capture;
    const bool placed = mode == kWindowRegion
                            ? ScreenShareGeometry::regionCapture(now, QSize(m_screenWidth, m_screenHeight), &capture)
                            : ScreenShareGeometry::contentCapture(now, &capture);
    if (!placed) return false;
    {
        QMutexLocker lock(&m_rectLock);
        m_lastWindowRect = now;
    }
    setCaptureRect(capture.x(), capture.y(), capture.width(), capture.height());
    return true;
}

// ---- controller thread --------------------------------------------------------------------------------

void getScreenData::run() {
    const unsigned int serial = m_runSerial;
    CaptureClock* clock = m_clock;
    CZegoSDKInterface* sdk = Sdk();
    // Made on this thread: the list talks to the display over a connection of its own.
    std::unique_ptr<kvos::WindowList> windows;
    bool firstPass = true;
    const unsigned int passMs = 1000 / m_framesPerSecond;
    LogWrite(LOG_DEBUG, "screen share: controller started (mode %d)", m_mode.load());

    while (m_state != Stopping) {
        const unsigned int t0 = clock->tickCount();
        if (!sdk->IsExternalCaptureActive() || !sdk->IsPublishing()) {
            clock->sleepMs(kRestMs);
            continue;
        }
        if (m_mode == kAreaShare) {
            // A pause for a window that an area replaced meanwhile has nothing left to wait for.
            if (m_minimised && resumeCapturing()) pushCaptureSettings();
        } else {
            if (!windows) windows = kvos::WindowList::create();
            if (!checkSharedWindow(windows.get())) continue;
            const bool tracked = trackWindow(windows.get(), m_mode);
            if (!tracked) {
                // A window too small to capture: look again shortly rather than spin.
                clock->sleepMs(kRestMs);
                continue;
            }
        }
        if (applyPendingRect()) pushCaptureSettings();
        if (m_state != Capturing) {
            clock->sleepMs(kRestMs);
            continue;
        }
        if (firstPass) {
            firstPass = false;
            pushCaptureSettings();
            for (auto& worker : m_workers) StartQThread(worker.get(), QThread::InheritPriority);
        }
        const unsigned int elapsed = clock->tickCount() - t0;
        if (elapsed < passMs - 5) clock->sleepMs(passMs - elapsed - kSlackMs);
    }

    stopWorkers();
    {
        QMutexLocker lock(m_sharedLock.get());
        m_inFlight->clear();
        m_slots->assign(m_slots->size(), CaptureSlot());
    }
    resetShare(serial);
}

void getScreenData::stopWorkers() {
    CaptureClock* clock = m_clock;
    for (;;) {
        bool running = false;
        for (auto& worker : m_workers) {
            if (!worker->isRunning()) continue;
            worker->requestStop();
            running = true;
        }
        if (!running) return;
        clock->sleepMs(kRestMs);
    }
}

void getScreenData::resetShare(unsigned int serial) {
    m_minimised = false;
    m_mode = 0;
    m_followWindow = false;
    {
        QMutexLocker lock(&m_rectLock);
        m_windowRect = Edges();
        m_lastWindowRect = Edges();
    }
    // The frames live on the GUI thread; they go there, unless a newer share has begun by then.
    QMetaObject::invokeMethod(
        this, [this, serial] { shareEnded(serial); }, Qt::QueuedConnection);
    LogWrite(LOG_DEBUG, "screen share: controller ended");
}
