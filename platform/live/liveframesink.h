#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "liverecords.h"
#include "videocaptureinterfaces.h"

class LivePublisher;

// The capture client the stand-in SDK hands to the application's external capture device: it records
// every pushed frame (its format, not its bytes unless asked).
class LiveFrameSink : public AVE::VideoCaptureDevice::Client {
public:
    void OnError(const char* reason) override;
    void Destroy() override;
    void OnIncomingCapturedData(const char* data, int length, const AVE::VideoCaptureFormat& format,
                                unsigned long long referenceTimeMs, unsigned int referenceTimeScale) override;

    void Clear();
    void KeepData(bool keep) { m_keepData = keep; }
    // Frames are counted always, recorded only for tests.
    void SetRecording(bool on) { m_recording = on; }
    std::vector<LiveFrame> Frames() const;
    long long Count() const { return m_count; }
    std::string LastData() const;
    bool Active() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // Pictures also go to the running publish (null: none). Once it returns no push is still inside the
    // previous one.
    void SetPublisher(LivePublisher* publisher);

private:
    // Enough for hours of a class; older records give way, the count goes on.
    static const size_t kMaxRecords = 100000;

    mutable std::mutex m_mutex;
    std::vector<LiveFrame> m_frames;
    std::string m_lastData;
    std::atomic<long long> m_count{0};
    std::atomic<bool> m_keepData{false};
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_active{false};
    std::mutex m_publisherMutex;
    LivePublisher* m_publisher = nullptr;
};
