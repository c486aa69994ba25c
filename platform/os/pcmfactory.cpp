#include "pcmstream.h"

#include <atomic>

namespace kvos {

namespace {
// Until the ALSA streams exist, the process-wide factory opens nothing: callers see a stream that cannot
// open and carry on without sound.
class NoPcmFactory : public PcmFactory {
public:
    std::unique_ptr<PcmCapture> createCapture() override { return nullptr; }
    std::unique_ptr<PcmPlayback> createPlayback() override { return nullptr; }
};

std::atomic<PcmFactory*> g_installed{nullptr};
}  // namespace

PcmFactory* PcmFactory::instance() {
    static NoPcmFactory none;
    PcmFactory* installed = g_installed.load();
    return installed ? installed : &none;
}

void PcmFactory::setInstance(PcmFactory* factory) { g_installed = factory; }

}  // namespace kvos
