/*
 * Takes each captured picture, passes it to the running publisher if there is one, and then counts
 * it. While recording is on, it also keeps a description of the frame and, if asked, the bytes of
 * the latest one. Two mutexes split the state: one guards the publisher pointer, the other the
 * records, so reading records does not hold up the hand-over to the publisher.
 */
#include "liveframesink.h"

#include "livepublisher.h"
#include "log.h"

void LiveFrameSink::OnError(const char* reason) {
    LogWrite(LOG_ERROR, "live sdk: capture device error: %s", reason ? reason : "");
}

// The engine holds the sink as a plain member, so this only marks it inactive and must not delete
// it.
void LiveFrameSink::Destroy() { m_active = false; }

void LiveFrameSink::OnIncomingCapturedData(const char* data, int length,
                                           const AVE::VideoCaptureFormat& format,
                                           unsigned long long referenceTimeMs,
                                           unsigned int referenceTimeScale) {
    {
        // The buffer is only lent for this call: the publisher copies it at once.
        std::lock_guard<std::mutex> lock(m_publisherMutex);
        if (m_publisher) m_publisher->PushVideo(data, length, format, referenceTimeMs, referenceTimeScale);
    }
    if (!m_recording) {
        ++m_count;
        return;
    }
    LiveFrame frame;
    frame.width = format.width;
    frame.height = format.height;
    frame.length = length;
    for (int i = 0; i < 4; ++i) frame.strides[i] = format.strides[i];
    frame.rotation = format.rotation;
    frame.pixelFormat = format.pixel_format;
    frame.timestampMs = referenceTimeMs;
    frame.timeScale = referenceTimeScale;
    // I420 size from the strides, with the chroma height rounded up for odd heights. For 640x480
    // with strides 640 and 320: 307200 + 2 * 320 * 240 = 460800 bytes.
    long long expected = static_cast<long long>(format.strides[0]) * format.height +
                         2LL * format.strides[1] * ((format.height + 1) / 2);
    frame.sizeMatches = data && format.pixel_format == AVE::PIXEL_FORMAT_I420 && format.width > 0 &&
                        format.height > 0 && length == expected;
    std::lock_guard<std::mutex> lock(m_mutex);
    // At the limit the older half goes at once, so the costly shift of the vector does not happen
    // for every new frame.
    if (m_frames.size() >= kMaxRecords) m_frames.erase(m_frames.begin(), m_frames.begin() + kMaxRecords / 2);
    m_frames.push_back(frame);
    if (m_keepData && data && length > 0) m_lastData.assign(data, static_cast<size_t>(length));
    ++m_count;
}

// Blocks while a frame is being pushed; after it returns, the previous publisher is no longer used
// here.
void LiveFrameSink::SetPublisher(LivePublisher* publisher) {
    std::lock_guard<std::mutex> lock(m_publisherMutex);
    m_publisher = publisher;
}

void LiveFrameSink::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    m_lastData.clear();
    m_count = 0;
}

std::vector<LiveFrame> LiveFrameSink::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::string LiveFrameSink::LastData() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastData;
}
