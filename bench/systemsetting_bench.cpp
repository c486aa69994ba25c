// The settings dialog's level handler as a microphone test runs it once per sound chunk (every 23.2 ms):
// the slider restyled and repainted, the squares set and repainted, offscreen. Beside it the slider's
// restyle alone, in the dialog and on a bare slider.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

#include "audiofunction.h"
#include "fakeaudiodeviceenumerator.h"
#include "fakemixer.h"
#include "fakepcm.h"
#include "leveldisplay.h"
#include "mediadevice.h"
#include "systemsetting.h"

namespace {
kvos::FakePcmFactory g_pcm;
kvos::FakeAudioDeviceEnumerator g_devices;
kvos::FakeMixerFactory g_mixers;
SystemSetting* g_dialog = nullptr;

// Levels of speech at a reference of 50: up to about 1.28 x the volume.
int Level(int64_t i) { return int(i * 7 % 64); }
}  // namespace

static void BM_LevelHandler(benchmark::State& state) {
    AudioFunction* audio = AudioFunction::instance();
    int64_t i = 0;
    // The engine's signal reaches the dialog directly here, as the queued one does on the GUI thread.
    for (auto _ : state) emit audio->signal_volumeLevel(MediaDeviceMicrophone, Level(i++));
}
BENCHMARK(BM_LevelHandler)->Unit(benchmark::kMicrosecond);

static void BM_DialogSliderRestyle(benchmark::State& state) {
    QSlider* slider = g_dialog->findChild<QSlider*>("horizontalSlider_mic");
    int64_t i = 0;
    for (auto _ : state) slider->setStyleSheet(LevelDisplay::sliderStyle(Level(i++), 80));
}
BENCHMARK(BM_DialogSliderRestyle)->Unit(benchmark::kMicrosecond);

static void BM_BareSliderRestyle(benchmark::State& state) {
    QSlider slider(Qt::Horizontal);
    slider.resize(140, 20);
    slider.show();
    int64_t i = 0;
    for (auto _ : state) slider.setStyleSheet(LevelDisplay::sliderStyle(Level(i++), 80));
}
BENCHMARK(BM_BareSliderRestyle)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    qputenv("XDG_CONFIG_HOME", work.filePath("config").toUtf8());
    QApplication app(argc, argv);
    kvos::PcmFactory::setInstance(&g_pcm);
    kvos::MixerFactory::setInstance(&g_mixers);
    kvos::AudioDeviceEnumerator::setInstance(&g_devices);
    g_devices.setCaptureDevices({{"Mic A", "micA"}});
    g_devices.setPlaybackDevices({{"Speaker", "spk"}});
    g_mixers.addControl("micA", kvos::Mixer::Capture, 50);

    std::unique_ptr<SystemSetting> dialog(new SystemSetting);
    g_dialog = dialog.get();
    dialog->show();
    // The microphone test's page, with the squares on screen.
    dialog->findChild<QStackedWidget*>("stackedWidget_Mic")->setCurrentIndex(1);
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    dialog.reset();
    AudioFunction::shutdown();
    return 0;
}
