// One 4096-byte chunk (23.2 ms of 44.1 kHz stereo sound) through the local audio engine's steps as a
// monitored microphone block takes them: the level meter, the routing into the playback queue, the test
// volume's gain and the write to a sound device (a fake recording it). And the microphone test's level
// handling of a block captured from a sound server (a private PulseAudio), its volume read from the server.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <vector>

#include "audiochunkdata.h"
#include "audiofunction.h"
#include "audiooutput.h"
#include "audioplay.h"
#include "fakepcm.h"
#include "levelmeter.h"
#include "mediadevice.h"
#include "pulsetestserver.h"

namespace {
const int kChunkBytes = AudioPlay::kChunkBytes;
const long kChunkFrames = kChunkBytes / 4;

std::vector<int16_t> Tone() {
    std::vector<int16_t> samples(kChunkBytes / 2);
    for (size_t i = 0; i < samples.size(); i += 2)
        samples[i] = samples[i + 1] = int16_t(12000 * std::sin(2 * M_PI * 440 * double(i / 2) / 44100));
    return samples;
}
}  // namespace

// The whole path of one chunk; the argument is the test volume as the queue applies it (hundredths of dB).
// The queue is not played, so each push drops its oldest chunk: the same work as a played queue, whose
// thread takes a chunk by swapping it out under the lock.
static void BM_ChunkPath(benchmark::State& state) {
    const int hundredthsDb = int(state.range(0));
    kvos::FakePcmFactory pcm;
    auto device = pcm.createPlayback();
    if (!device->open("bench", kvos::PcmFormat())) {
        state.SkipWithError("fake device did not open");
        return;
    }
    std::vector<int16_t> tone = Tone();
    LevelMeter meter;
    AudioPlay play;
    std::vector<int16_t> scaled(kChunkBytes / 2);
    long written = 0;
    for (auto _ : state) {
        AudioChunkData chunk;
        chunk.data = reinterpret_cast<unsigned char*>(tone.data());
        chunk.length = kChunkBytes;
        chunk.channel = 1;
        benchmark::DoNotOptimize(meter.measure(chunk.data, chunk.length, 80, false));
        if (AudioOutput::routeTarget(chunk.channel, 1) != 1) {
            state.SkipWithError("monitor chunk not routed");
            break;
        }
        play.accumulate(chunk);
        std::memcpy(scaled.data(), chunk.data, size_t(chunk.length));
        AudioPlay::applyGain(scaled.data(), chunk.length / 2, hundredthsDb);
        written += device->write(scaled.data(), kChunkFrames, 50);
        // The fake keeps what it was given; keep its memory flat.
        if (written >= kChunkFrames * 256) {
            pcm.clear();
            written = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kChunkBytes);
}
BENCHMARK(BM_ChunkPath)->ArgName("cB")->Arg(0)->Arg(-602)->Arg(-10000)->Unit(benchmark::kMicrosecond);

// The steps one by one, to see which one a slow path comes from.
static void BM_Meter(benchmark::State& state) {
    std::vector<int16_t> tone = Tone();
    LevelMeter meter;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            meter.measure(reinterpret_cast<const unsigned char*>(tone.data()), kChunkBytes, 80, false));
}
BENCHMARK(BM_Meter)->Unit(benchmark::kMicrosecond);

static void BM_Accumulate(benchmark::State& state) {
    std::vector<int16_t> tone = Tone();
    AudioPlay play;
    AudioChunkData chunk;
    chunk.data = reinterpret_cast<unsigned char*>(tone.data());
    chunk.length = kChunkBytes;
    chunk.channel = 1;
    // A queue that is not played drops its oldest chunk on each push: the same work as a played one.
    for (auto _ : state) play.accumulate(chunk);
}
BENCHMARK(BM_Accumulate)->Unit(benchmark::kMicrosecond);

static void BM_Gain(benchmark::State& state) {
    const std::vector<int16_t> tone = Tone();
    std::vector<int16_t> scaled(tone.size());
    for (auto _ : state) {
        std::memcpy(scaled.data(), tone.data(), tone.size() * 2);
        AudioPlay::applyGain(scaled.data(), int(scaled.size()), int(state.range(0)));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Gain)->ArgName("cB")->Arg(-602)->Arg(-10000)->Unit(benchmark::kMicrosecond);

// AudioFunction::measureLevel on a block the pulse device captured (a 1 kHz tone played into the server),
// with the microphone's volume that of the server's source, as the microphone test does for each block.
static void BM_MicTestLevelPulse(benchmark::State& state) {
    QTemporaryDir dir;
    PulseTestServer pulse(dir.path());
    if (!pulse.ok()) {
        state.SkipWithError(qPrintable(pulse.error()));
        return;
    }
    pulse.applyToProcess();
    MediaDevice::instance()->getMediaDeviceList();
    AudioFunction* engine = AudioFunction::instance();
    if (!engine->openCaptureEndpointVolume("default", -1) || !engine->setMicVolume(80)) {
        state.SkipWithError("the pulse device has no volume");
        return;
    }
    pulse.playTone(1000, 10);
    auto capture = kvos::PcmFactory::instance()->createCapture();
    std::vector<int16_t> block(kChunkBytes / 2);
    if (!capture->open("default", kvos::PcmFormat())) {
        state.SkipWithError(capture->lastError().c_str());
        return;
    }
    long got = 0;
    for (int tries = 0; got < kChunkFrames && tries < 100; ++tries)
        got += std::max(0L, capture->read(block.data() + got * 2, kChunkFrames - got, 100));
    capture.reset();
    pulse.stopTone();
    int level = 0;
    for (auto _ : state) {
        engine->measureLevel(reinterpret_cast<const unsigned char*>(block.data()), kChunkBytes,
                             MediaDeviceMicrophone);
        benchmark::DoNotOptimize(level += engine->getMicVolume());
    }
    state.counters["volume"] = engine->getMicVolume();
    AudioFunction::shutdown();
}
BENCHMARK(BM_MicTestLevelPulse)->Unit(benchmark::kMicrosecond)->Iterations(20000);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
