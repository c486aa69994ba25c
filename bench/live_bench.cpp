// codeFrame::pushFrame per frame against a bare libyuv conversion of the same frame, in the same run:
// the converter's own cost (flags, geometry, frame lock, hand-off) is the difference.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>

#include <cstdint>
#include <vector>

#include "benchpublishing.h"
#include "codeframe.h"
#include "czegosdkinterface.h"
#include "videoframedata.h"

namespace {
// The bytes are tightly packed with no row padding, as the strides in BareLibyuv assume. The
// shifted term breaks the 256-byte repeat of i * 7: byte 0 is 0, byte 512 is 1.
std::vector<uint8_t> Picture(int width, int height, int bytesPerPixel) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * bytesPerPixel);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    return bytes;
}

void CodeFramePush(benchmark::State& state, int mode, int width, int height) {
    Publishing publishing;
    std::vector<uint8_t> pixels = Picture(width, height, mode == 1 ? 4 : 3);
    VideoFrameData frame;
    // The frame only points into pixels, so that vector must stay alive and unresized while frames
    // are pushed.
    frame.data = pixels.data();
    frame.length = static_cast<int>(pixels.size());
    frame.width = width;
    frame.height = height;
    codeFrame converter(mode);
    for (auto _ : state) converter.pushFrame(&frame);
    // A dropped frame would skip work and make the mean time look better, so the run counts only
    // if the client got one frame per push.
    if (publishing.client.frames != state.iterations()) state.SkipWithError("frames were dropped");
    state.SetItemsProcessed(state.iterations());
}

void BareLibyuv(benchmark::State& state, int mode, int width, int height) {
    std::vector<uint8_t> pixels = Picture(width, height, mode == 1 ? 4 : 3);
    // Full-size Y, then quarter-size U and V: 1920x1080 gives 2,073,600 + 2 x 518,400 = 3,110,400
    // bytes. Width and height must be even.
    std::vector<uint8_t> i420(static_cast<size_t>(width) * height * 3 / 2);
    uint8_t* y = i420.data();
    uint8_t* u = y + width * height;
    uint8_t* v = u + width * height / 4;
    for (auto _ : state) {
        // The same work as the converter: screen frames top-down, camera frames B,G,R bottom-up.
        if (mode == 1)
            libyuv::ARGBToI420(pixels.data(), width * 4, y, width, u, width / 2, v, width / 2, width, height);
        else
            libyuv::RGB24ToI420(pixels.data(), width * 3, y, width, u, width / 2, v, width / 2, width,
                                -height);
        // Nothing reads the planes, so these two calls keep the compiler from treating the writes
        // as dead.
        benchmark::DoNotOptimize(i420.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
}  // namespace

// Each pair shares mode and size, so subtracting its times gives the converter's own cost.
BENCHMARK_CAPTURE(CodeFramePush, bgra_1920x1080, 1, 1920, 1080)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareLibyuv, bgra_1920x1080, 1, 1920, 1080)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CodeFramePush, rgb24_1280x720, 2, 1280, 720)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareLibyuv, rgb24_1280x720, 2, 1280, 720)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
