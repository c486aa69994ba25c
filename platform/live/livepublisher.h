#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "liveaudioencoder.h"
#include "livedropqueue.h"
#include "livemediaframes.h"
#include "livevideoencoder.h"
#include "videocaptureinterfaces.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

// One running publish: the pushed pictures (H.264) and the microphone (AAC), muxed FLV and pushed over
// RTMP to the media server. Its own threads do the work: the sender connects, encodes and writes; the
// microphone thread turns a LiveMic (through the process-wide PCM factory) while the mic is on. A push only copies
// into a bounded queue: a slow link drops the oldest pictures and counts them, never the caller's time.
// A link that fails or stalls is reported once through the failure handler, from the sender thread.
class LivePublisher {
public:
    struct Settings {
        std::string url;
        bool video = true;  // false: sound only (no video stream at all)
        LiveVideoEncoder::Settings encode;
        int audioBitrate = 96000;
        bool micOn = false;
        std::string micDevice;  // PCM name; empty for the default
        size_t videoQueue = 5;
        size_t audioQueue = 64;
        int connectTimeoutMs = 5000;
        int stallTimeoutMs = 5000;  // a write blocked this long means the link is gone
        int stopTimeoutMs = 1000;   // how long a stop lets the flush wait on a slow link
    };
    struct Stats {
        long long videoPushed = 0;
        long long videoDropped = 0;
        long long videoSent = 0;  // encoded packets written
        long long audioDropped = 0;
        long long audioSent = 0;
        size_t videoQueued = 0;
        size_t videoQueueMost = 0;
        size_t videoQueueCapacity = 0;
        int encodeWidth = 0;
        int encodeHeight = 0;
        bool connected = false;
    };
    using FailureHandler = std::function<void(const std::string& reason)>;

    LivePublisher(Settings settings, FailureHandler onFailure);
    ~LivePublisher();
    LivePublisher(const LivePublisher&) = delete;
    LivePublisher& operator=(const LivePublisher&) = delete;

    void Start();
    // Sends what is queued and what the encoders hold, closes the stream and waits for the threads.
    void Stop();

    // Any thread. The buffer is only lent: it is copied at once.
    void PushVideo(const char* data, int length, const AVE::VideoCaptureFormat& format,
                   unsigned long long referenceTime, unsigned int timeScale);
    // The encoder restarts at the next picture when the size changes.
    void SetEncodeSize(int width, int height);
    void SetMic(bool on, const std::string& device);
    // Set before Start. Called once, from the microphone thread, when a publish of sound only cannot open
    // its microphone, or lost it and cannot open it again for a while: such a publish carries nothing. A
    // publish with pictures goes on without sound. A lost microphone is opened again every few seconds.
    void SetMicFailureHandler(FailureHandler handler) { m_onMicFailure = std::move(handler); }
    // Set before Start. Called from the microphone thread when the recording was moved off its microphone
    // (true: silence is sent) and when it records a microphone again (false).
    void SetMicGoneHandler(std::function<void(bool gone)> handler) { m_onMicGone = std::move(handler); }
    // Set before Start. Called once, from one of the publisher's threads, when the media server has accepted
    // the stream and, for a publish of sound only with the microphone on, the microphone has opened.
    void SetStartedHandler(std::function<void()> handler) { m_onStarted = std::move(handler); }
    // Any thread: a keyframe goes out at once, the last picture encoded again (the encoder's rate limit
    // applies; a request it holds back, or one before any picture, goes with the next picture).
    void RequestKeyframe();

    Stats GetStats() const;

private:
    struct StreamClock {
        bool set = false;
        long long firstCapture = 0;
        long long firstStream = 0;
    };

    void RunSender();
    void RunMic();
    // Calls the started handler once both the server and, when needed, the microphone are in.
    void MaybeStarted();
    bool Connect(std::string* error);
    void Disconnect(bool flush);
    bool Write(AVPacket* packet, AVStream* stream, long long* lastDts, bool newHeader);
    // Writes a picture's packet, the first after a new encoder with its SPS/PPS.
    bool WriteVideo(AVPacket* packet);
    bool EncodeVideo(const LiveVideoFrame& frame, std::string* error);
    bool SendQueued(bool all, std::string* error);
    // Capture time in ms to stream time in ms. Locked by the caller.
    long long StreamTime(long long captureMs, StreamClock* clock);
    long long NowMs() const;
    static int Interrupt(void* opaque);

    Settings m_settings;
    FailureHandler m_onFailure;
    FailureHandler m_onMicFailure;
    std::function<void(bool gone)> m_onMicGone;
    std::function<void()> m_onStarted;
    std::chrono::steady_clock::time_point m_started;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    LiveDropQueue<LiveVideoFrame> m_video;
    LiveDropQueue<LiveAudioChunk> m_audio;
    // The sender's last popped items: a pop swaps them back into the queue, so a push fills a buffer that
    // already has its size instead of allocating and clearing one for every picture. Sender thread only.
    LiveVideoFrame m_spentVideo;
    LiveAudioChunk m_spentAudio;
    StreamClock m_videoClock, m_audioClock;
    int m_wantWidth = 0, m_wantHeight = 0;
    bool m_micOn = false;
    std::string m_micDevice;
    size_t m_videoQueueMost = 0;
    long long m_lastPushMs = 0, m_lastPushStreamMs = 0;  // the last picture's arrival and stream time
    long long m_videoInvalid = 0;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_micOpened{false};
    std::atomic<bool> m_startedSaid{false};
    std::atomic<bool> m_keyframeWanted{false};
    std::atomic<long long> m_stopDeadlineMs{0};
    std::atomic<long long> m_ioDeadlineMs{0};  // 0: no blocking call under way
    std::atomic<long long> m_videoSent{0}, m_audioSent{0};
    std::atomic<int> m_encodeWidth{0}, m_encodeHeight{0};

    // Sender thread only.
    LiveVideoEncoder m_videoEncoder;
    LiveAudioEncoder m_audioEncoder;
    AVFormatContext* m_output = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    long long m_lastVideoDts = -1, m_lastAudioDts = -1;
    long long m_startDts = 0;  // of the first packet written, in ms (AV_NOPTS_VALUE before it)
    bool m_newVideoHeader = false;
    long long m_videoWriteUs = 0;  // time spent writing pictures' packets, for the stage times

    std::thread m_sender;
    std::thread m_mic;
};
