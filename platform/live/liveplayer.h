#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVFrame;

// What the players have shown, for tests and diagnostics.
struct LivePlayerStats {
    std::atomic<long long> framesShown{0};
    std::atomic<int> lastWidth{0};
    std::atomic<int> lastHeight{0};
};

// Plays one stream: pulls it with libavformat, shows the pictures in an X11 window (scaled to fit, aspect
// kept, black bars) and plays the sound on a PCM device through kvos::PcmFactory. One thread reads and
// decodes, one draws, one plays the sound; only the latest picture waits for the view. Sound goes to the
// device at least two of its periods ahead (it may move whole periods at a time); live sound that stays
// late for longer than that (time stamps that jumped, a device that was away) takes the stream's time
// again, so a live stream never stays behind. A stream that fails to open, ends or stalls is reported once
// through the end handler, on the player's thread; never after Stop.
class LivePlayer {
public:
    struct Options {
        std::string url;
        unsigned long view = 0;  // X11 window; 0: sound only
        std::string speaker;     // PCM name; empty: the default device
        int volume = 100;
        int stallMs = 4000;  // no packet for this long ends the play
        int openTimeoutMs = 8000;
        bool paced = true;  // at the stream's time stamps; false: as fast as it decodes
        // Called on the player's thread when the first picture of a play, or of a new size, is drawn.
        std::function<void(int width, int height)> onSize;
        // Called on the player's thread once the media server took the player's connection.
        std::function<void()> onReached;
    };
    using EndHandler = std::function<void(int code)>;

    LivePlayer(Options options, std::shared_ptr<LivePlayerStats> stats, EndHandler onEnd);
    ~LivePlayer();
    LivePlayer(const LivePlayer&) = delete;
    LivePlayer& operator=(const LivePlayer&) = delete;

    void Start();
    // Ends blocking reads and waits for both threads.
    void Stop();
    void SetView(unsigned long window);
    void SetVolume(int volume);

private:
    void ReadLoop();
    void ViewLoop();
    void End(int code);
    // Wakes the view thread (a picture, a new window or the stop).
    void Wake();
    static int Interrupt(void* self);

    Options m_options;
    std::shared_ptr<LivePlayerStats> m_stats;
    EndHandler m_onEnd;

    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_deadlineMs{0};  // steady clock; a blocking read past it is interrupted
    std::atomic<unsigned long> m_view{0};
    std::atomic<int> m_volume{100};

    std::mutex m_mutex;
    int m_wakeFd = -1;  // eventfd the view thread sleeps on with the X connection
    AVFrame* m_latest = nullptr;  // the picture waiting for the view, under m_mutex
    bool m_viewChanged = false;

    std::thread m_reader;
    std::thread m_viewer;
};
