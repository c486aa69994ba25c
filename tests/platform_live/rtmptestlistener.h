#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The far end of a publish for tests: an RTMP server of libavformat's own (listen mode) on a free loopback
// port that takes one publish, decodes what arrives and remembers what it saw.
class RtmpTestListener {
public:
    struct Seen {
        std::vector<std::pair<int, int>> pictureSizes;  // every decoded picture, in order
        int topLuma = -1;                               // of the last picture: mean of its first row
        int middleLuma = -1;                            // and of its middle row
        int videoCodec = 0;                             // AVCodecID, 0 when no video came
        int audioCodec = 0;
        int audioRate = 0;
        int audioChannels = 0;
        long long audioSamples = 0;
        double toneShare = 0;  // median share of a 1 kHz tone in the first channel's loud blocks
        int packets = 0;
        bool done = false;  // the connection ended
        std::string error;  // why it ended
    };

    // closeAfterPackets > 0: the server drops the connection after that many packets.
    explicit RtmpTestListener(const std::string& streamId, int closeAfterPackets = 0);
    ~RtmpTestListener();

    // True once the port listens.
    bool Start();
    // "rtmp://127.0.0.1:<port>/live"
    std::string Base() const;
    Seen Result() const;

private:
    void Run();

    std::string m_streamId;
    int m_closeAfter;
    int m_port = 0;
    std::atomic<bool> m_quit{false};
    mutable std::mutex m_mutex;
    Seen m_seen;
    std::thread m_thread;
};
