#pragma once

#include "pcmstream.h"

namespace kvos {

// Sound streams on ALSA PCM devices, the process-wide default factory. Streams are opened non-blocking and
// every wait is bounded, so a stop never hangs on a device that stopped moving; each stream's calls run on a
// thread of its own, so a call stuck inside a plugin costs the caller a bounded wait and loses the device.
class AlsaPcmFactory : public PcmFactory {
public:
    std::unique_ptr<PcmCapture> createCapture() override;
    std::unique_ptr<PcmPlayback> createPlayback() override;
};

}  // namespace kvos
