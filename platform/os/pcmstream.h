#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvos {

// Interleaved signed 16-bit little-endian samples. Sizes are asked "near": the device may grant others.
struct PcmFormat {
    unsigned rate = 44100;
    unsigned channels = 2;
    unsigned periodFrames = 1024;
    unsigned periods = 10;
};

// One open sound stream on a PCM name ("default", "plughw:CARD=PCH,DEV=0", ...).
class PcmStream {
public:
    virtual ~PcmStream() = default;

    // Opens the device by PCM name (empty means "default"); false with lastError() when it cannot.
    virtual bool open(const std::string& pcmName, const PcmFormat& format) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // What the device granted.
    virtual PcmFormat format() const = 0;
    virtual std::string lastError() const = 0;
    // The sound card behind the open device, -1 when there is none (files, null, sound servers).
    virtual int card() const { return -1; }
    // How many times since it opened the device ran out of sound to play (playback) or of room for what it
    // recorded (capture), sound lost either way: the xruns read() and write() recover from inside. Safe to
    // ask at any time.
    virtual long long xruns() const { return 0; }
};

class PcmCapture : public PcmStream {
public:
    // Reads up to `frames` frames, waiting at most timeoutMs. Returns the frames read (0 when the wait
    // ended first), or -1 when the device is gone. Overruns are recovered inside and are not errors;
    // xruns() counts them.
    virtual long read(int16_t* data, long frames, int timeoutMs) = 0;
};

class PcmPlayback : public PcmStream {
public:
    // Writes up to `frames` frames, waiting at most timeoutMs for room. Returns the frames taken (0 when
    // the wait ended first), or -1 when the device is gone. Underruns are recovered inside; xruns() counts
    // them.
    virtual long write(const int16_t* data, long frames, int timeoutMs) = 0;
    // Drops what is queued and not yet played.
    virtual void discard() = 0;
};

// Makes the streams. The process-wide factory is ALSA unless a test installed another (a fake).
class PcmFactory {
public:
    virtual ~PcmFactory() = default;
    virtual std::unique_ptr<PcmCapture> createCapture() = 0;
    virtual std::unique_ptr<PcmPlayback> createPlayback() = 0;

    static PcmFactory* instance();
    // Installs a factory (not owned; it must outlive its use). Null restores ALSA.
    static void setInstance(PcmFactory* factory);
};

}  // namespace kvos
