// Screen grab of a 1920x1080 area per frame, cursor included, as one capture worker does it: through XShm
// and through the XGetImage fallback. The row-reversing copy shows what handing the frames on bottom-up
// would add to every frame (the layout decision in screengrabber.h).
// Needs a 1920x1080 screen: xvfb-run -a -s "-screen 0 1920x1080x24" os_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "x11screengrabber.h"

using kvos::ScreenFrame;
using kvos::X11ScreenGrabber;

static void BM_Grab1080p(benchmark::State& state) {
    X11ScreenGrabber grabber(state.range(0) != 0);
    if (!grabber.isOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    const QRect area(0, 0, 1920, 1080);
    if (grabber.screenSize().width() < area.width() || grabber.screenSize().height() < area.height()) {
        state.SkipWithError("the screen is smaller than 1920x1080");
        return;
    }
    ScreenFrame frame;
    for (auto _ : state) {
        if (!grabber.grabScreen(area, &frame)) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data);
    }
    state.SetLabel(grabber.method() == X11ScreenGrabber::Method::Shm ? "XShm" : "XGetImage");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(1920) * 1080 * 4);
}
BENCHMARK(BM_Grab1080p)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Window content (XComposite) is not measured: nothing in the client shares window content.

static void BM_BottomUpCopy1080p(benchmark::State& state) {
    const int width = 1920, height = 1080, stride = width * 4;
    std::vector<uint8_t> top(size_t(stride) * height, 0x5a), bottom(top.size());
    for (auto _ : state) {
        for (int y = 0; y < height; ++y)
            memcpy(&bottom[size_t(height - 1 - y) * stride], &top[size_t(y) * stride], size_t(stride));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BottomUpCopy1080p)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
