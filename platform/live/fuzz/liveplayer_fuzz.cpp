// Feeds arbitrary bytes to the player as a stream file: opening, demuxing and decoding must end in a
// reported end of play, never a crash or a hang.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "fakepcm.h"
#include "liveplayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kvos::FakePcmFactory* pcm = [] {
        av_log_set_level(AV_LOG_QUIET);
        auto* fake = new kvos::FakePcmFactory;
        kvos::PcmFactory::setInstance(fake);
        return fake;
    }();
    pcm->clear();
    const int fd = memfd_create("stream", 0);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    LivePlayer::Options options;
    options.url = "/proc/self/fd/" + std::to_string(fd);
    options.paced = false;
    options.stallMs = 2000;
    options.openTimeoutMs = 2000;
    std::promise<int> ended;
    {
        LivePlayer player(options, nullptr, [&](int code) { ended.set_value(code); });
        player.Start();
        // A file always ends: an input that never does is a hang worth a crash report.
        if (ended.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) std::abort();
    }
    close(fd);
    return 0;
}
