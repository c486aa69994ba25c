#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <cstdint>
#include <vector>

// An ALSA configuration for machines without a sound card. "default" and "kvtone" capture a generated tone
// file, "default" and "kvplay" play into a file; both are paced in real time by the project's own paced
// device under ALSA's file plugin. Sound is 44.1 kHz S16LE stereo. "default" is listed as a device
// (named "Kelvora test sound") and has no card, so no mixer.
class AlsaTestConfig {
public:
    // Writes the tone (`seconds` long, at half full scale) and the configuration into `dir`.
    explicit AlsaTestConfig(const QString& dir, double toneHz = 1000, int seconds = 30);

    bool ok() const { return m_ok; }
    QString configPath() const { return m_dir + "/asound.conf"; }
    QString toneFile() const { return m_dir + "/tone.raw"; }
    QString playedFile() const { return m_dir + "/played.raw"; }

    // Points this process at the configuration; call before ALSA is first used.
    void applyToProcess() const;
    // An environment for a child process that uses the configuration.
    QProcessEnvironment environment() const;
    // What playback has written so far (interleaved stereo).
    std::vector<int16_t> played() const;
    // Whether both channels of the two seconds played after the next `skipFrames` hold a tone of `hz`,
    // waiting at most waitMs for them to be played.
    bool playsTone(int rate, double hz, size_t skipFrames, int waitMs) const;

private:
    QString m_dir;
    bool m_ok = false;
};
