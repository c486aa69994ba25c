#pragma once

#include <QMutex>
#include <QThread>
#include <QtGui/qwindowdefs.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "capturesettings.h"
#include "captureslot.h"

class CaptureClock;
class codeFrame;
namespace kvos {
class ScreenGrabber;
}

// One of the screen-share controller's four capture workers. On its own thread it copies the capture
// rectangle from the screen (or the shared window's content), cursor included, and hands each picture to
// its own converter, which publishes it. The four stagger their captures on a 61 ms cycle through the shared
// map of capture start ticks, so captures slower than the cycle overlap instead of lowering the frame rate,
// and they take up a new rectangle only together. Each has its own connection to the display.
class VedioCaptureThread : public QThread {
public:
    static const unsigned int kCycleMs = 61;

    // Whether a worker may start capturing now, given the captures in flight; if not, how long it rests
    // before it looks again.
    struct CaptureTiming {
        bool startNow = false;
        unsigned int sleepMs = 0;
    };

    // The controller owns the slot list, the in-flight map and the lock that guards both.
    VedioCaptureThread(int index, std::vector<CaptureSlot>& slotList, std::map<unsigned int, int>& inFlight,
                       QMutex& sharedLock, QObject* parent = nullptr);
    ~VedioCaptureThread() override;

    // Controller or GUI thread; waits until a running capture pass has ended.
    void applySettings(const CaptureSettings* settings);
    void requestStop();
    // Forgets the source, so the next settings select it afresh.
    void clearSourceWindow();
    // Replaces the real clock (tests); before the thread starts.
    void setClock(CaptureClock* clock);

    // Marks, in the in-flight map, the most recent start whose capture has already ended: the cycle still
    // counts from it, so fast captures do not run unpaced.
    static constexpr int kFinished = -1;

    // A capture starts at once when nothing has started yet or the most recent start is at least 57 ms ago
    // and has ended; while captures are in flight, only in the last milliseconds (57 to 61) of a cycle
    // counted from the most recent start.
    static CaptureTiming captureTiming(const std::map<unsigned int, int>& inFlight, unsigned int now,
                                       unsigned int cycle = kCycleMs);
    // True when every slot shows `own` or nothing yet: all workers have taken up the same rectangle.
    static bool slotsAgree(const std::vector<CaptureSlot>& slotList, const CaptureSlot& own);

protected:
    void run() override;

private:
    void selectSource(int mode, WId window);
    void resizeCapture(int width, int height);
    // Grabs the rectangle and hands it to the converter.
    void captureAndConvert(kvos::ScreenGrabber* grabber);

    const int m_index;
    std::unique_ptr<codeFrame> m_converter;
    int m_width = 0;
    int m_height = 0;
    int m_x = 0;
    int m_y = 0;
    // Held while settings are applied and while a capture pass runs.
    QMutex m_ownLock;
    WId m_sourceWindow = 0;
    int m_mode = -1;
    std::atomic<int> m_state{CaptureSettings::Waiting};
    std::map<unsigned int, int>& m_inFlight;
    QMutex& m_sharedLock;
    std::vector<CaptureSlot>& m_slots;
    const unsigned int m_cycle = kCycleMs;
    std::atomic<bool> m_stop{true};
    bool m_changed = false;
    std::atomic<CaptureClock*> m_clock;
};
