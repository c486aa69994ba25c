#include "vediocapturethread.h"

#include <QRect>

#include <algorithm>

#include "captureclock.h"
#include "codeframe.h"
#include "czegosdkinterface.h"
#include "log.h"
#include "screengrabber.h"
#include "videoframedata.h"

namespace {
const int kScreenFrames = 1;  // converter mode of screen frames
const int kWindowContent = 2;
const unsigned int kIdleMs = 10;
const unsigned int kRestMs = 5;
const unsigned int kStartWindowMs = 5;  // the last milliseconds of a cycle in which a capture may start
}  // namespace

VedioCaptureThread::VedioCaptureThread(int index, std::vector<CaptureSlot>& slotList,
                                       std::map<unsigned int, int>& inFlight, QMutex& sharedLock,
                                       QObject* parent)
    : QThread(parent),
      m_index(index),
      m_converter(std::make_unique<codeFrame>(kScreenFrames)),
      m_inFlight(inFlight),
      m_sharedLock(sharedLock),
      m_slots(slotList),
      m_clock(CaptureClock::system()) {}

VedioCaptureThread::~VedioCaptureThread() {
    while (isRunning()) {
        requestStop();
        QThread::msleep(kRestMs);
    }
    wait();
}

void VedioCaptureThread::setClock(CaptureClock* clock) { m_clock = clock ? clock : CaptureClock::system(); }

void VedioCaptureThread::requestStop() { m_stop = true; }

void VedioCaptureThread::clearSourceWindow() {
    QMutexLocker own(&m_ownLock);
    m_sourceWindow = 0;
    m_mode = -1;
}

void VedioCaptureThread::applySettings(const CaptureSettings* settings) {
    if (!settings) return;
    QMutexLocker own(&m_ownLock);
    m_changed = true;
    m_x = settings->x;
    m_y = settings->y;
    selectSource(settings->mode, settings->sourceWindow);
    m_state = settings->state;
    resizeCapture(settings->width, settings->height);
}

void VedioCaptureThread::selectSource(int mode, WId window) {
    if (mode == m_mode && window == m_sourceWindow) return;
    m_mode = mode;
    // The grabber reads the desktop for every mode but the window's own content.
    m_sourceWindow = mode == kWindowContent ? window : 0;
}

void VedioCaptureThread::resizeCapture(int width, int height) {
    if (width <= 0 || height <= 0) return;
    m_width = width;
    m_height = height;
}

VedioCaptureThread::CaptureTiming VedioCaptureThread::captureTiming(
    const std::map<unsigned int, int>& inFlight, unsigned int now, unsigned int cycle) {
    CaptureTiming timing;
    if (inFlight.empty() || cycle == 0) {
        timing.startNow = true;
        return timing;
    }
    // The most recent start is the one with the least time since; the tick count may have wrapped
    // between two starts, which the largest key would get wrong.
    unsigned int elapsed = now - inFlight.begin()->first;
    bool running = false;
    for (const auto& entry : inFlight) {
        elapsed = std::min(elapsed, now - entry.first);
        running = running || entry.second != kFinished;
    }
    if (!running) {
        // Only the last start, already ended: wait out the rest of its cycle, then start.
        if (elapsed + kStartWindowMs > cycle) {
            timing.startNow = true;
        } else {
            timing.sleepMs = cycle - kStartWindowMs - elapsed;
        }
        return timing;
    }
    const unsigned int phase = elapsed > cycle ? elapsed % cycle : elapsed;
    if (phase + kStartWindowMs > cycle) {
        timing.startNow = true;
        return timing;
    }
    const long long rest = static_cast<long long>(cycle) - elapsed % cycle - kStartWindowMs;
    timing.sleepMs = rest > 0 ? static_cast<unsigned int>(rest) : 0;
    return timing;
}

bool VedioCaptureThread::slotsAgree(const std::vector<CaptureSlot>& slotList, const CaptureSlot& own) {
    for (const CaptureSlot& slot : slotList)
        if (slot != own && slot.width != 0 && slot.height != 0) return false;
    return true;
}

void VedioCaptureThread::captureAndConvert(kvos::ScreenGrabber* grabber) {
    kvos::ScreenFrame picture;
    const bool grabbed = m_mode == kWindowContent
                             ? grabber->grabWindow(m_sourceWindow, QSize(m_width, m_height), &picture)
                             : grabber->grabScreen(QRect(m_x, m_y, m_width, m_height), &picture);
    // A failed grab has no picture to hand on (the grabber has logged why); the stream keeps the last one.
    if (!grabbed || !picture.data) return;
    VideoFrameData frame;
    frame.data = picture.data;
    frame.length = picture.byteSize();
    frame.width = picture.width;
    frame.height = picture.height;
    frame.stamp = 0;
    m_converter->pushFrame(&frame);
}

void VedioCaptureThread::run() {
    m_stop = false;
    CaptureClock* clock = m_clock;
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    // Made on this thread: each worker talks to the display over a connection of its own.
    std::unique_ptr<kvos::ScreenGrabber> grabber;
    if (m_state != CaptureSettings::Stop) grabber = kvos::ScreenGrabber::create();

    while (grabber && m_state != CaptureSettings::Stop) {
        if (m_stop) break;
        m_ownLock.lock();
        if (!sdk->IsExternalCaptureActive() || !sdk->IsPublishing()) {
            m_ownLock.unlock();
            clock->sleepMs(kIdleMs);
            continue;
        }
        if (m_state != CaptureSettings::Capture || m_width == 0 || m_height == 0) {
            m_ownLock.unlock();
            clock->sleepMs(kRestMs);
            continue;
        }

        const CaptureSlot own{m_x, m_y, m_width, m_height};
        m_sharedLock.lock();
        if (m_index >= 0 && size_t(m_index) < m_slots.size()) m_slots[size_t(m_index)] = own;
        if (m_changed) {
            // A new rectangle is taken up only when every worker has it, so frames of the old and the new
            // size do not alternate.
            if (!slotsAgree(m_slots, own)) {
                m_sharedLock.unlock();
                m_ownLock.unlock();
                clock->sleepMs(kRestMs);
                continue;
            }
            m_changed = false;
        }

        const unsigned int now = clock->tickCount();
        const CaptureTiming timing = captureTiming(m_inFlight, now, m_cycle);
        if (!timing.startNow) {
            m_sharedLock.unlock();
            clock->sleepMs(timing.sleepMs);
            m_ownLock.unlock();
            continue;
        }
        const unsigned int start = now;
        for (auto it = m_inFlight.begin(); it != m_inFlight.end();)
            it = it->second == kFinished ? m_inFlight.erase(it) : std::next(it);
        m_inFlight.emplace(start, m_index);
        m_sharedLock.unlock();

        captureAndConvert(grabber.get());

        m_sharedLock.lock();
        auto entry = m_inFlight.find(start);
        if (entry != m_inFlight.end() && entry->second == m_index) {
            // The most recent start stays as the cycle's reference once its capture has ended.
            bool newest = true;
            for (const auto& other : m_inFlight)
                if (other.first != start && clock->tickCount() - other.first < clock->tickCount() - start)
                    newest = false;
            if (newest)
                entry->second = kFinished;
            else
                m_inFlight.erase(entry);
        }
        m_sharedLock.unlock();
        m_ownLock.unlock();
        clock->sleepMs(kRestMs);
    }
    grabber.reset();
    LogWrite(LOG_DEBUG, "screen capture worker %d ended", m_index);
}
