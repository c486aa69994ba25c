// One screen-share frame as a capture worker makes it: grab a 1920x1080 area (cursor included) and convert
// it to I420 for the live SDK, through XShm and through the XGetImage fallback.
// Needs a 1920x1080 screen: xvfb-run -a -s "-screen 0 1920x1080x24" capture_bench
#include <benchmark/benchmark.h>

#include "benchpublishing.h"
#include "codeframe.h"
#include "czegosdkinterface.h"
#include "videoframedata.h"
#include "x11screengrabber.h"

static void BM_GrabConvert1080p(benchmark::State& state) {
    kvos::X11ScreenGrabber grabber(state.range(0) != 0);
    if (!grabber.isOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    const QRect area(0, 0, 1920, 1080);
    const QSize screen = grabber.screenSize();
    if (screen.width() < area.width() || screen.height() < area.height()) {
        state.SkipWithError("the screen is smaller than 1920x1080");
        return;
    }
    Publishing publishing;
    codeFrame converter(1);
    kvos::ScreenFrame picture;
    for (auto _ : state) {
        if (!grabber.grabScreen(area, &picture)) {
            state.SkipWithError("grab failed");
            break;
        }
        VideoFrameData frame;
        frame.data = picture.data;
        frame.length = picture.byteSize();
        frame.width = picture.width;
        frame.height = picture.height;
        converter.pushFrame(&frame);
    }
    if (publishing.client.frames != state.iterations()) state.SkipWithError("frames were dropped");
    state.SetLabel(grabber.method() == kvos::X11ScreenGrabber::Method::Shm ? "XShm" : "XGetImage");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GrabConvert1080p)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
