#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kvos {

// The volume control of one direction of a PCM: its card's, or for a device without a card the control of
// the same name (a sound server's: "default", "pulse"). Capture element "Capture" (else the first with a
// capture volume), playback element "Master" (else "PCM"). Devices with neither (files, null, most
// plugins) have no volume and fail to open.
class Mixer {
public:
    enum Direction { Capture, Playback };
    // Called on the watch thread after the control changed, by us or by anyone else.
    using ChangeHandler = std::function<void(int percent, bool muted)>;

    virtual ~Mixer() = default;

    // Opens the control of `card` (PcmStream::card of the opened device), or with -1 the control the
    // PCM name gives. False with lastError() when the device has no such control.
    virtual bool open(const std::string& pcmName, int card, Direction direction) = 0;
    // Stops the watch and releases the control; a watch that sits in the sound library is left behind
    // after a few seconds rather than waited for.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual int volume() const = 0;  // 0 ... 100
    virtual bool muted() const = 0;
    // Hands the setting to the watch and returns at once; false while the control is gone or has just
    // refused one (lastError() says why).
    virtual bool setVolume(int percent) = 0;
    // Set before open; replaced handlers are never called again once this returns.
    virtual void setChangeHandler(ChangeHandler handler) = 0;
    virtual std::string lastError() const = 0;

    // Percent <-> raw control value, rounded so that set-then-get returns the value on ranges of 100 steps
    // or more.
    static long percentToRaw(int percent, long min, long max);
    static int rawToPercent(long raw, long min, long max);
};

class MixerFactory {
public:
    virtual ~MixerFactory() = default;
    virtual std::unique_ptr<Mixer> createMixer() = 0;

    // ALSA unless a test installed another.
    static MixerFactory* instance();
    // Installs a factory (not owned; it must outlive its use). Null restores ALSA.
    static void setInstance(MixerFactory* factory);
};

}  // namespace kvos
