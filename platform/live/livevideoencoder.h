#pragma once

#include <string>
#include <utility>
#include <vector>

#include "livemediaframes.h"

struct AVCodecContext;
struct AVFrame;

// H.264 for live publishing (libx264 through libavcodec): the fastest preset with zero-latency tuning (no
// look-ahead, no B-frames, slices on a few threads), a quality target capped at the bitrate with a buffer of
// two pictures, a keyframe every second, headers out of band for FLV. Pictures of another size than the
// encode size are scaled into it with their aspect kept, the rest black. Packet times are in milliseconds.
class LiveVideoEncoder {
public:
    struct Settings {
        int width = 640;
        int height = 480;
        int fps = 15;
        int bitrate = 1000000;
    };

    LiveVideoEncoder() = default;
    ~LiveVideoEncoder();
    LiveVideoEncoder(const LiveVideoEncoder&) = delete;
    LiveVideoEncoder& operator=(const LiveVideoEncoder&) = delete;

    // Odd sizes are rounded down to even ones. False with `error` when libx264 cannot be opened.
    bool Open(const Settings& settings, std::string* error);
    // The encoder's options as libavcodec takes them (name, value), the same for the ffmpeg command line.
    static std::vector<std::pair<std::string, std::string>> Options(const Settings& settings);
    // The ffmpeg command line's video encoding arguments that encode as this class does ("-c:v libx264 ...").
    static std::vector<std::string> CommandLine(const Settings& settings);
    void Close();
    bool IsOpen() const { return m_context != nullptr; }
    const Settings& Current() const { return m_settings; }
    // Valid while open: size, time base and the SPS/PPS header.
    const AVCodecContext* Context() const { return m_context; }

    // Makes the next picture (or the last one again, see RepeatAsKeyframe) a keyframe, so a player that just
    // joined need not wait for the next regular one. Two such in a row at most, then one per
    // kForcedKeyframeMs of picture time: a request sooner waits. Two, because a player's worker or edge that
    // does not carry the stream yet opens a relay for it, and the relay, admitted about 90 ms after the
    // player, asks again: its keyframe must not wait 300 ms.
    static constexpr int kForcedKeyframeMs = 300;
    static constexpr int kForcedKeyframeBurst = 2;
    void RequestKeyframe() { m_keyframeWanted = true; }

    // False when the encoder failed or the sink refused a packet.
    bool Encode(const LiveVideoFrame& frame, const LivePacketSink& sink);
    // Sends the last picture again, at `timeMs`, as the keyframe asked for, so a joining player need not
    // wait for the camera's next picture. Does nothing when none is asked, the allowance is spent (the
    // request then waits for a later picture) or no picture came yet.
    bool RepeatAsKeyframe(long long timeMs, const LivePacketSink& sink);
    // Sends what the encoder still holds; the encoder must be opened again afterwards.
    bool Flush(const LivePacketSink& sink);

private:
    bool Drain(const LivePacketSink& sink);
    // Sends m_picture at `timeMs` (kept above the last), a keyframe when one is due or asked and allowed.
    bool Send(long long timeMs, const LivePacketSink& sink);
    // The forced keyframes allowed for a picture at `pts`.
    double Allowance(long long pts) const;
    void Fit(const LiveVideoFrame& frame);

    Settings m_settings;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_picture = nullptr;
    long long m_lastPts = -1;
    long long m_lastKeyPts = -1;
    double m_forcedAllowance = kForcedKeyframeBurst;  // forced keyframes allowed now
    bool m_keyframeWanted = false;
};
