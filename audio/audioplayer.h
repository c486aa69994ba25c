#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// Decodes the speaker test's sound file to 44.1 kHz S16 stereo just ahead of playback (throttled by the
// playback queue's level), metering and routing it as channel 4.
class AudioPlayer : public QThread {
    Q_OBJECT
public:
    AudioPlayer() = default;
    ~AudioPlayer() override;

    // Restarts from the beginning; false when the file cannot be opened or decoded.
    bool play(const QString& file);
    // Returns once the thread has ended.
    void stop();

protected:
    void run() override;

private:
    void closeFile();
    void convertAndRoute(AVFrame* frame);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    int m_streamIndex = -1;
    SwrContext* m_resampler = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<unsigned char> m_output;
    std::atomic<int> m_state{1};
};
