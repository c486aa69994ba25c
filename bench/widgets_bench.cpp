// The screenshot tool on a 1920x1080 desktop: making it (the owning window does so once), startCapture
// (grab, veil, show) the first time and later, and one repaint of a drag, as the user sees it at every
// mouse move.
// Needs a 1920x1080 screen: xvfb-run -a -s "-screen 0 1920x1080x24" widgets_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QMouseEvent>

#include <memory>

#include "shutscreenpixmap.h"

namespace {

bool ScreenIs1080p(benchmark::State& state) {
    const QRect desktop = QApplication::desktop()->geometry();
    if (desktop.width() < 1920 || desktop.height() < 1080) {
        state.SkipWithError("the screen is smaller than 1920x1080");
        return false;
    }
    return true;
}

void Send(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// What the owning window pays when it is built: /0 the first tool of the process, /1 a further one
// while another lives (a second chat window), sharing what the first set up.
static void BM_Construct1080p(benchmark::State& state) {
    if (!ScreenIs1080p(state)) return;
    std::unique_ptr<ShutScreenPixmap> living;
    if (state.range(0) != 0) living = std::make_unique<ShutScreenPixmap>();
    for (auto _ : state) {
        auto* tool = new ShutScreenPixmap;
        state.PauseTiming();
        delete tool;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Construct1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_StartCapture1080p(benchmark::State& state) {
    if (!ScreenIs1080p(state)) return;
    ShutScreenPixmap tool;
    for (auto _ : state) tool.startCapture();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartCapture1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first capture of a newly made tool, as the user's first click on the screenshot button.
static void BM_FirstCapture1080p(benchmark::State& state) {
    if (!ScreenIs1080p(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        auto* tool = new ShutScreenPixmap;
        state.ResumeTiming();
        tool->startCapture();
        state.PauseTiming();
        delete tool;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstCapture1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// A chosen selection moved by one mouse step, painted at once.
static void BM_DragRepaint1080p(benchmark::State& state) {
    if (!ScreenIs1080p(state)) return;
    ShutScreenPixmap tool;
    tool.startCapture();
    QApplication::processEvents();
    Send(&tool, QEvent::MouseButtonPress, QPoint(400, 300), Qt::LeftButton, Qt::LeftButton);
    Send(&tool, QEvent::MouseMove, QPoint(1200, 800), Qt::NoButton, Qt::LeftButton);
    Send(&tool, QEvent::MouseButtonRelease, QPoint(1200, 800), Qt::LeftButton, Qt::NoButton);
    tool.repaint();
    Send(&tool, QEvent::MouseButtonPress, QPoint(800, 500), Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 50;
        Send(&tool, QEvent::MouseMove, QPoint(800 + step, 500 + step), Qt::NoButton, Qt::LeftButton);
        tool.repaint();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DragRepaint1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
