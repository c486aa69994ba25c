#pragma once

#include "mixer.h"

namespace kvos {

// Simple-mixer controls behind an ALSA PCM (its card's, or the control of the same name that a sound
// server's plugin offers), watched by a thread on the mixer's poll descriptors.
class AlsaMixerFactory : public MixerFactory {
public:
    std::unique_ptr<Mixer> createMixer() override;
};

}  // namespace kvos
