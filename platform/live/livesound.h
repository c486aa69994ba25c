#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "livelatesound.h"
#include "livemediaclock.h"
#include "livesaylimit.h"
#include "pcmstream.h"

struct AVFrame;
struct SwrContext;

// A live player's sound output: the decoded sound waits in its queue, and a thread of its own hands it to
// the speaker on the sound's own clock, its lead ahead of time (two of the device's periods, at least
// 0.15 s, within its buffer), so that its waits and a full device never hold back the pictures read behind
// it. Live, a full queue gives up its oldest sound (late by then), and sound that stays later than the lead
// and a quarter of a second makes the clock take the stream's time again, leaving out what is queued behind;
// from a file, the reader waits for room. A speaker that cannot open, or goes, is opened again every few
// seconds, said once per loss and once when it is back. Late sound left out and the times the device ran
// dry are said at most once a minute, and in all at the end.
//
// Threads: Queue() and Finish() are the reader's (one thread); the queue is shared with the sound thread
// under a lock, while the speaker, the clock, the lead, the converter and the counters are the sound
// thread's alone until Finish() has joined it. `stop` ends the waits of both at once; `volume` (0-100) is
// read at each frame.
class LiveSound {
public:
    struct Options {
        std::string speaker;  // PCM name; empty: the default device
        bool live = true;     // a live stream: frames are held briefly, late sound is left out
        bool paced = true;    // at the stream's time stamps; false: as fast as it decodes
    };

    LiveSound(Options options, const std::atomic<bool>& stop, const std::atomic<int>& volume);
    // Finish().
    ~LiveSound();
    LiveSound(const LiveSound&) = delete;
    LiveSound& operator=(const LiveSound&) = delete;

    // A copy of `decoded` to play at `at` (stream seconds, -1 for none); the sound thread starts with the
    // first.
    void Queue(const AVFrame* decoded, double at);
    // Lets what is queued play (all of it, unless stopped), ends the sound thread, says the totals and
    // closes the device. Once; nothing is queued after it.
    void Finish();

private:
    struct Queued {
        AVFrame* frame;
        double at;            // stream time, -1 for none
        long long arrivedMs;  // when it was decoded
    };

    // The sound thread's.
    void Loop();
    void OpenSpeaker();
    void LoseSpeaker();
    // False when the device failed partway (its lastError() says why); a stop ends it early.
    bool WriteAll(kvos::PcmPlayback& device, const int16_t* data, long frames);
    // Runs dry found by a write are said once the device plays on after it: the device found empty as it
    // goes is its server going, told as the loss.
    void CountDry(bool playsOn);
    void Play(AVFrame* decoded);
    // True when live sound has been late for long enough that the clock takes the stream's time again:
    // `item` and the sound queued behind it further back than the lead are left out, so the sound is live
    // again within a second.
    bool RetakeTime(const Queued& item);
    // Under m_mutex.
    void LeaveOut(long long frames);

    const Options m_options;
    const std::atomic<bool>& m_stop;
    const std::atomic<int>& m_volume;

    // The reader's and the sound thread's, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Queued> m_queue;
    bool m_ended = false;
    LiveSayLimit m_dropped;  // late sound left out

    // The reader's.
    std::thread m_thread;
    bool m_finished = false;

    // The sound thread's, until Finish() has joined it.
    std::unique_ptr<kvos::PcmPlayback> m_speaker;
    bool m_speakerLost = false;
    long long m_speakerRetryMs = 0;
    double m_lead;  // how far ahead of its time sound goes to the open device
    LiveMediaClock m_clock;
    LiveLateSound m_lateness;
    LiveSayLimit m_clockRestarts;
    LiveSayLimit m_ranDry;    // sound chopped with no error (a loaded machine's stall)
    long long m_dryTold = 0;     // of the open speaker's count
    long long m_dryPending = 0;  // found by the last write
    bool m_firstSoundSaid = false;
    // The converter is built for the input it was made for: a stream may change its layout, rate or sample
    // format at any frame (a new sequence header), and the old one would read planes that are not there.
    SwrContext* m_resampler = nullptr;
    AVChannelLayout m_layout{};
    int m_rate = 0, m_format = -1;
    bool m_toldBadSound = false;
    std::vector<int16_t> m_pcm;
};
