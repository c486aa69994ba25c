/*
 * Hands out the process-wide enumerator from an atomic pointer; while that is null, callers share
 * one ALSA enumerator, built the first time it is needed.
 */
#include "audiodeviceenumerator.h"

#include <atomic>

#include "alsadeviceenumerator.h"

namespace kvos {

namespace {
std::atomic<AudioDeviceEnumerator*> g_installed{nullptr};
}

AudioDeviceEnumerator* AudioDeviceEnumerator::instance() {
    if (AudioDeviceEnumerator* enumerator = g_installed.load()) return enumerator;
    static AlsaDeviceEnumerator alsa;
    return &alsa;
}

void AudioDeviceEnumerator::setInstance(AudioDeviceEnumerator* enumerator) { g_installed.store(enumerator); }

}  // namespace kvos
