/*
 * Converts volumes between percent and raw control values, and hands out the installed mixer
 * factory or else a shared ALSA one.
 */
#include "mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "alsamixer.h"

namespace kvos {

long Mixer::percentToRaw(int percent, long min, long max) {
    if (max <= min) return min;
    percent = std::clamp(percent, 0, 100);
    // On 0 to 31, 50 percent is 15.5, rounded to 16, which reads back as 52.
    return min + std::lround(double(percent) * double(max - min) / 100.0);
}

int Mixer::rawToPercent(long raw, long min, long max) {
    if (max <= min) return 0;
    raw = std::clamp(raw, min, max);
    return int(std::lround(double(raw - min) * 100.0 / double(max - min)));
}

namespace {
std::atomic<MixerFactory*> g_installed{nullptr};
}

MixerFactory* MixerFactory::instance() {
    static AlsaMixerFactory alsa;
    MixerFactory* installed = g_installed.load();
    return installed ? installed : &alsa;
}

void MixerFactory::setInstance(MixerFactory* factory) { g_installed.store(factory); }

}  // namespace kvos
