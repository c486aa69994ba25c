/*
 * Sets up a private ALSA configuration whose default device records a generated tone and plays
 * into a raw file. The constructor writes the tone and the configuration, a process is pointed at
 * it through applyToProcess() or environment(), and played() and playsTone() then inspect the
 * output. Both directions run over the same plugin type, so a broken configuration affects
 * recording and playback alike.
 */
#include "alsatestconfig.h"
#include "treepath.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <cstring>

#include "goertzel.h"
#include "testuser.h"

AlsaTestConfig::AlsaTestConfig(const QString& dir, double toneHz, int seconds) : m_dir(dir) {
    const int rate = 44100;
    QFile tone(toneFile());
    if (!tone.open(QIODevice::WriteOnly)) return;
    // One second of stereo, refilled for each second written.
    std::vector<int16_t> samples(size_t(rate) * 2);
    for (int second = 0; second < seconds; ++second) {
        for (int i = 0; i < rate; ++i) {
            // Time runs on across the seconds, so the sine has no jump where two blocks meet.
            const double t = double(second * rate + i) / rate;
            samples[size_t(i) * 2] = samples[size_t(i) * 2 + 1] =
                int16_t(std::lround(16384 * std::sin(2 * M_PI * toneHz * t)));
        }
        tone.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
    }
    tone.close();

    const QString config = QString(R"(pcm_type.kvpaced { lib "%1" }
pcm.kvclock { type kvpaced }
pcm.kvtone {
    type plug
    slave.pcm { type file slave.pcm "kvclock" file "/dev/null" infile "%2" format "raw" }
}
pcm.kvplay {
    type plug
    slave.pcm { type file slave.pcm "kvclock" file "%3" format "raw" }
}
pcm.!default {
    type asym capture.pcm "kvtone" playback.pcm "kvplay"
    hint { show on description "Kelvora test sound" }
}
)")
                               .arg(KV_PACED_PLUGIN, toneFile(), playedFile());
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly)) return;
    // Stays unset if either file could not be opened, because both failures return before this.
    m_ok = file.write(config.toUtf8()) > 0;
    file.close();
    // A client run as the test user plays into the folder.
    TestUser::get().give(m_dir);
}

// Changes this process itself, whereas environment() returns a copy for a child.
void AlsaTestConfig::applyToProcess() const { qputenv("ALSA_CONFIG_PATH", configPath().toUtf8()); }

QProcessEnvironment AlsaTestConfig::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ALSA_CONFIG_PATH", configPath());
    return env;
}

std::vector<int16_t> AlsaTestConfig::played() const {
    QFile file(playedFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // Halving drops an odd last byte, which can occur while the file is still being written.
    std::vector<int16_t> samples(size_t(bytes.size()) / 2);
    // The device starts the file anew at each open: it may be empty.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

bool AlsaTestConfig::playsTone(int rate, double hz, size_t skipFrames, int waitMs) const {
    // Counted in samples, two per frame. Starting from the present length keeps earlier sound out
    // of the check.
    const size_t from = played().size() + skipFrames * 2;
    // Two seconds of two channels: at 44100 Hz that is 176400 samples.
    const size_t wanted = size_t(2 * rate) * 2;
    std::vector<int16_t> sound;
    if (!QTest::qWaitFor(
            [&] {
                sound = played();
                return sound.size() >= from + wanted;
            },
            waitMs))
        return false;
    const std::vector<int16_t> part(sound.begin() + long(from), sound.begin() + long(from + wanted));
    // A live player that falls behind on a busy machine leaves out its oldest sound frames, so the tone
    // comes in pieces whose phases do not join.
    for (unsigned channel = 0; channel < 2; ++channel) {
        if (!goertzel::HasToneInPieces(part, 2, channel, rate, hz)) {
            qWarning("channel %u of the two seconds played holds no tone of %g Hz", channel, hz);
            return false;
        }
    }
    return true;
}
