#pragma once

#include "mixer.h"

namespace kvos {

// Simple-mixer controls of the card behind an ALSA PCM, watched by a thread on the mixer's poll
// descriptors.
class AlsaMixerFactory : public MixerFactory {
public:
    std::unique_ptr<Mixer> createMixer() override;
};

}  // namespace kvos
