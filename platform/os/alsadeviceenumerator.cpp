/*
 * Turns ALSA's PCM hints into device lists and a default for each direction. Every query reads the
 * hints afresh and passes them through fromHints(), which works on plain strings and calls no ALSA
 * function. Nothing is kept between calls, so a list and a default fetched one after the other can
 * disagree if a device comes or goes in between.
 */
#include "alsadeviceenumerator.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

#include "alsaerrorlog.h"
#include "log.h"

namespace kvos {

namespace {
// ALSA hands back an allocated string the caller must free, or null when the hint lacks the key.
// Null becomes empty, which for IOID means both directions.
QString HintText(void* hint, const char* key) {
    char* text = snd_device_name_get_hint(hint, key);
    const QString value = text ? QString::fromUtf8(text) : QString();
    free(text);
    return value;
}

QString Label(const AlsaDeviceEnumerator::Hint& hint) {
    // The first line names the card and device; the second says what the plugin does.
    const QString first = hint.description.section('\n', 0, 0).trimmed();
    return first.isEmpty() ? hint.name : first;
}

// Lower is better; -1: not a default device.
int DefaultRank(const QString& name) {
    if (name == QLatin1String("default")) return 0;
    if (name.startsWith(QLatin1String("sysdefault:"))) return 1;
    if (name.startsWith(QLatin1String("default:"))) return 2;
    return -1;
}
}  // namespace

AlsaDeviceEnumerator::Devices AlsaDeviceEnumerator::fromHints(const QList<Hint>& hints) {
    Devices devices;
    // One worse than the worst rank, so the first default of any kind is taken.
    int captureRank = 3, playbackRank = 3;
    for (const Hint& hint : hints) {
        if (hint.name.isEmpty()) continue;
        const bool input = hint.ioid.isEmpty() || hint.ioid == QLatin1String("Input");
        const bool output = hint.ioid.isEmpty() || hint.ioid == QLatin1String("Output");
        const AudioDeviceInfo device{Label(hint), hint.name};
        if (hint.name == QLatin1String("default") || hint.name.startsWith(QLatin1String("plughw:"))) {
            if (input) devices.capture.append(device);
            if (output) devices.playback.append(device);
        }
        const int rank = DefaultRank(hint.name);
        // A "sysdefault:" device gets past this without having been listed, so a default's id may
        // be in neither list.
        if (rank < 0) continue;
        // Strictly lower, so the earlier of equals stays: sysdefault:CARD=A, default:CARD=A,
        // sysdefault:CARD=B rank 1, 2, 1 and A's sysdefault is kept.
        if (input && rank < captureRank) {
            devices.defaultCapture = device;
            captureRank = rank;
        }
        if (output && rank < playbackRank) {
            devices.defaultPlayback = device;
            playbackRank = rank;
        }
    }
    return devices;
}

QList<AlsaDeviceEnumerator::Hint> AlsaDeviceEnumerator::readHints() {
    QList<Hint> list;
    void** hints = nullptr;
    RouteAlsaErrorsToLog();
    const int rc = snd_device_name_hint(-1, "pcm", &hints);
    if (rc < 0 || !hints) {
        LogWrite(LOG_ERROR, "audio: no ALSA device list: %s", snd_strerror(rc));
        return list;
    }
    // The array ends with a null pointer.
    for (void** hint = hints; *hint; ++hint)
        list.append({HintText(*hint, "NAME"), HintText(*hint, "DESC"), HintText(*hint, "IOID")});
    snd_device_name_free_hint(hints);
    return list;
}

QList<AudioDeviceInfo> AlsaDeviceEnumerator::captureDevices() { return fromHints(readHints()).capture; }

QList<AudioDeviceInfo> AlsaDeviceEnumerator::playbackDevices() { return fromHints(readHints()).playback; }

bool AlsaDeviceEnumerator::defaultCaptureDevice(AudioDeviceInfo* device) {
    const AudioDeviceInfo found = fromHints(readHints()).defaultCapture;
    // Written even when none is found: the caller's old value gives way to an empty id.
    if (device) *device = found;
    return !found.id.isEmpty();
}

bool AlsaDeviceEnumerator::defaultPlaybackDevice(AudioDeviceInfo* device) {
    const AudioDeviceInfo found = fromHints(readHints()).defaultPlayback;
    if (device) *device = found;
    return !found.id.isEmpty();
}

}  // namespace kvos
