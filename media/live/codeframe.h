#pragma once

#include <QThread>

#include <cstdint>
#include <vector>

struct VideoFrameData;

// A producer's frame converter: turns its frames (mode 1: 32-bit B,G,R,X top-down from the screen, mode 2:
// 24-bit B,G,R bottom-up from the camera) into upright I420 and pushes them to the live SDK's external
// capture device, while the wrapper reports a running publish with external capture on. It runs on the
// caller's thread (the thread is never started) and keeps one I420 buffer while the frame size stays the
// same.
class codeFrame : public QThread {
    Q_OBJECT
public:
    explicit codeFrame(int mode, QObject* parent = nullptr);
    ~codeFrame() override;

    // False for a null frame; true otherwise, also when the frame is dropped.
    bool pushFrame(VideoFrameData* frame);
    // Frees the buffer; the next frame starts afresh.
    void release();

private:
    int m_mode;
    int m_width = 0;
    int m_height = 0;
    bool m_reportedBadFrame = false;
    std::vector<uint8_t> m_i420;
};
