#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "livesaylimit.h"
#include "pcmstream.h"

// A publish's live microphone, driven a turn at a time by the publisher's microphone thread: it opens the
// device, reads it and stamps its sound, and when the device goes (a sound server restarting, a headset
// pulled) opens it again every few seconds. Its sound keeps one clock from the first open on, counted in
// samples and held to real time: while the device is lost, or open but giving nothing (a read stuck in a
// dead server), the stream carries silence in real time, so players keep the stream, never get a burst of
// stale sound, and hear the microphone again where it comes back. A device that overran (sound lost before
// it was sent, with no error) is said with the count, at most once a minute and in all at the end; one
// found as the device went (its server gone) is part of that loss, not said. The device opens on a thread
// of its own: a sound server can hold an open for seconds (PipeWire's pulse server until its session manager
// has made the devices), and the silence goes on meanwhile.
// A microphone that goes while its server stays (a headset pulled out) can leave the capture moved to
// another source, the speaker's monitor most often: the class played back, not the user. So every few
// seconds a thread of its own asks the server what the capture records; a capture that recorded a
// microphone and is found on something else (moved, or opened again after its device went) is silence from
// then on, said once and told to the handler, and is opened again every few seconds until it records a
// microphone (one that appears is taken).
class LiveMic {
public:
    struct Timing {
        int readTimeoutMs = 100;
        int retryMs = 3000;  // a lost microphone is opened again this often
        int lostForGoodMs =
            15000;           // a publish of sound only whose microphone stays lost this long has failed
        int aheadMs = 20;    // how far an unclocked device may run ahead of real time
        int behindMs = 500;  // behind real time by this much, the sound's clock starts anew
        int heldOpenMs = 1000;  // an open that takes this long is held by the server: said once
        int checkMs = 2000;     // what the capture records is asked this often
    };
    struct Handlers {
        // Each read (or stretch of silence), with the capture time of its first sample in ms.
        std::function<void(const int16_t* samples, long frames, unsigned rate, unsigned channels,
                           long long captureMs)>
            sound;
        // Each time the device opens.
        std::function<void()> opened;
        // Once: a microphone of a publish of sound only that cannot open, or stays lost.
        std::function<void(const std::string& reason)> failed;
        // The capture was moved off its microphone (true, with the source it records now), or records a
        // microphone again (false).
        std::function<void(bool gone, const std::string& source)> microphoneGone;
    };

    // soundOnly: the publish carries nothing else, so a microphone that fails fails the publish.
    LiveMic(bool soundOnly, Handlers handlers, std::function<long long()> nowMs, Timing timing);
    ~LiveMic();
    LiveMic(const LiveMic&) = delete;
    LiveMic& operator=(const LiveMic&) = delete;

    // One turn: closes, opens, reads or fills silence as `want` and `device` (empty: the default) say.
    // Returns how long the thread may wait before the next turn (a change of the wanted state should end it
    // early).
    int Turn(bool want, const std::string& device);
    void Close();
    bool IsOpen() const { return m_capture != nullptr; }

private:
    long long NextMs() const;
    void Push(const int16_t* samples, long frames, long long captureMs);
    // Silence up to now, a period at a time, in the last format granted.
    void FillSilence();
    // The sound's clock goes on at `ms`, counting from there.
    void Anchor(long long ms);
    struct Opening;
    // Starts opening `device` on a thread of its own.
    void StartOpen(const std::string& device);
    // Whether the open under way has ended, waiting at most `waitMs` for it.
    bool OpenEnded(int waitMs);
    // Takes the ended open's outcome: false when the device did not open.
    bool Open();
    int Read();
    struct Checking;
    // Takes the answer of the last look at what the capture records, and starts the next when it is due.
    // May close the capture, to open it again on the server's microphone.
    void CheckSource();
    // The open device's overruns since the last look, said at most once a minute; `said` false drops them
    // (the device went with them).
    void CountOverruns(bool said = true);

    const bool m_soundOnly;
    Handlers m_handlers;
    std::function<long long()> m_now;
    const Timing m_timing;

    std::unique_ptr<kvos::PcmCapture> m_capture;
    // The open under way, shared with its thread: one no longer wanted is left to end by itself.
    std::shared_ptr<Opening> m_opening;
    long long m_openingSinceMs = 0;
    bool m_heldSaid = false;
    std::string m_openedDevice;
    kvos::PcmFormat m_granted{0, 0, 0, 0};
    std::vector<int16_t> m_buffer;
    // The sound's clock: the capture time of the sample `m_frames` before the next one.
    long long m_anchorMs = 0, m_frames = 0;
    bool m_clockSet = false;

    std::string m_failedDevice;  // the device whose open failure was said ("" with m_failedSaid false)
    bool m_failedSaid = false;
    bool m_failureReported = false;
    std::string m_lostDevice;
    long long m_lostAtMs = -1;  // when the open microphone went; -1 while it is not lost
    long long m_retryAtMs = 0;
    bool m_quiet = false;     // the open device has given nothing for a while: silence goes meanwhile
    // The look at what the capture records under way, shared with its thread.
    std::shared_ptr<Checking> m_checking;
    long long m_checkAtMs = 0;
    bool m_hadMicrophone = false;  // the capture recorded a microphone since it was switched on
    bool m_away = false;           // moved off its microphone: silence goes, and the device is opened again
    long long m_reopenAtMs = 0;
    LiveSayLimit m_restarts;  // of the clock, for a device that falls behind
    // Sound the device recorded and lost before it was read (a loaded machine's stall), said in all at the
    // end; how many of the open device's were counted.
    LiveSayLimit m_overruns;
    long long m_overrunsTold = 0;
};
