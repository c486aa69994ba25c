// What publishing costs the teacher's machine in memory, measured from outside: kelvora-services with its
// nginx and a scripted teacher (the real classroom and live wrapper) publishing the pattern camera (1280x720,
// 15 a second) and a 1 kHz tone as microphone. Resident memory is read once a second for 60 s of
// publishing, then after each of 100 camera restarts (off, on, 2 s of pictures). Beside it the anchor: the
// ffmpeg command line publishing the same picture (drawn here, piped in) and the same tone at the client's
// x264 and AAC settings (the encoder's own options, LiveVideoEncoder::CommandLine; 96 kbit/s AAC)
// to the same nginx, read once a second for 60 s. Counters in MB; the ratio of the medians at the end.
// The tone goes in at its real pace (-re), as the microphone gives it: read as fast as it can be made, it
// would wait in ffmpeg's queues for the pictures.
//   publish_memory [--benchmark_repetitions=N]
// Needs ffmpeg (scripts/bench installs it); the programs' paths are built in.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "alsatestconfig.h"
#include "benchroad.h"
#include "livevideoencoder.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "treepath.h"

extern char** environ;

namespace {
const int kSeconds = 60;
const int kToggles = 100;
const int kToggleSettleMs = 2000;

struct Road {
    QTemporaryDir work;
    ServicesProcess services;
    QMap<QString, QString> ini;
};
Road* g_road = nullptr;
double g_clientMedian = 0, g_anchorMedian = 0;

double Mb(long kb) { return kb / 1024.0; }

// Waits `ms` while the event loop runs (the scripted client's status pipe).
void Pause(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Resident memory of `pid` in MB, once a second for `seconds`.
std::vector<double> SampleRss(long long pid, int seconds) {
    std::vector<double> samples;
    for (int second = 0; second < seconds; ++second) {
        Pause(1000);
        const long kb = benchroad::StatusKb(pid, "VmRSS");
        if (kb < 0) break;
        samples.push_back(Mb(kb));
    }
    return samples;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The rise of a least-squares line through `first`..`last`, from its first point to its last.
double Trend(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(last - first);
    for (double i = 0; first != last; ++first, ++i) {
        sx += i;
        sy += *first;
        sxx += i * i;
        sxy += i * *first;
    }
    return n < 2 ? 0 : (n * sxy - sx * sy) / (n * sxx - sx * sx) * (n - 1);
}

void Report(benchmark::State& state, const char* prefix, const std::vector<double>& samples) {
    if (samples.empty()) return;
    state.counters[std::string(prefix) + "_min_MB"] = *std::min_element(samples.begin(), samples.end());
    state.counters[std::string(prefix) + "_median_MB"] = Median(samples);
    state.counters[std::string(prefix) + "_peak_MB"] = *std::max_element(samples.begin(), samples.end());
}

void ClientPublishing(benchmark::State& state) {
    for (auto _ : state) {
        static int run = 0;
        const QString dir = g_road->work.filePath(QString("teacher-%1").arg(++run));
        QDir().mkpath(dir + "-sound");
        AlsaTestConfig sound(dir + "-sound", 1000, kSeconds + kToggles * 10 + 300);
        ScriptedClientProcess teacher(KV_SCRIPTED_CLIENT, "teacher", g_road->services.clientDir(dir),
                                      sound.environment());
        auto published = [](const QJsonObject& s) {
            return s["camera"] == 1 && s["framesSent"].toBool() && !s["published"].toString().isEmpty();
        };
        if (!teacher.start(
                {"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}) ||
            !teacher.waitFor(published, "the camera published")) {
            state.SkipWithError("the teacher did not publish");
            break;
        }
        const std::vector<double> publishing = SampleRss(teacher.pid(), kSeconds);

        std::vector<double> restarted;
        double cameraOff = 0;
        for (int toggle = 0; toggle < kToggles; ++toggle) {
            teacher.send("camera");
            if (!teacher.waitFor([](const QJsonObject& s) { return s["camera"] == 0; }, "the camera off"))
                break;
            Pause(1000);
            if (toggle == 0) cameraOff = Mb(benchroad::StatusKb(teacher.pid(), "VmRSS"));
            teacher.send("camera");
            if (!teacher.waitFor(published, "the camera on again")) break;
            Pause(kToggleSettleMs);
            restarted.push_back(Mb(benchroad::StatusKb(teacher.pid(), "VmRSS")));
        }
        const double anon = Mb(benchroad::StatusKb(teacher.pid(), "RssAnon"));
        teacher.quit();
        std::printf("client rss after each camera restart (MB):");
        for (double mb : restarted) std::printf(" %.0f", mb);
        std::printf("\n");

        Report(state, "rss", publishing);
        g_clientMedian = Median(publishing);
        state.counters["rss_anon_end_MB"] = anon;
        state.counters["camera_off_MB"] = cameraOff;
        state.counters["toggles"] = double(restarted.size());
        if (restarted.size() >= 3) {
            state.counters["toggle_first_MB"] = restarted.front();
            state.counters["toggle_last_MB"] = restarted.back();
            // The trend over the restarts (a least-squares line, first to last): single readings swing by
            // a few 2.7 MB pictures either way. Memory that levels off has no trend in the second half.
            state.counters["toggle_trend_MB"] = Trend(restarted.begin(), restarted.end());
            state.counters["toggle_trend_second_half_MB"] =
                Trend(restarted.begin() + long(restarted.size() / 2), restarted.end());
        }
    }
}

// Starts `argv` with its standard input the write end of a pipe, returned; its pid in `pid`.
FILE* StartWriter(const std::vector<std::string>& args, pid_t* pid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int result = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (result != 0) {
        close(fds[1]);
        return nullptr;
    }
    return fdopen(fds[1], "w");
}

void CommandLinePublishing(benchmark::State& state) {
    for (auto _ : state) {
        benchroad::AnchorPublish anchor(g_road->ini, g_road->work.filePath("services/service.ini"));
        const QString url = anchor.open();
        if (url.isEmpty()) {
            state.SkipWithError("the anchor cannot log in to the live service");
            break;
        }
        const std::string size = std::to_string(benchroad::kWidth) + "x" + std::to_string(benchroad::kHeight);
        pid_t pid = 0;
        std::vector<std::string> args{"ffmpeg",
                                      "-hide_banner",
                                      "-loglevel",
                                      "error",
                                      "-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      "bgr24",
                                      "-s",
                                      size,
                                      "-framerate",
                                      "15",
                                      "-i",
                                      "-",
                                      "-re",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=1000:sample_rate=44100"};
        for (const std::string& arg :
             LiveVideoEncoder::CommandLine({benchroad::kWidth, benchroad::kHeight, benchroad::kFps, 1000000}))
            args.push_back(arg);
        for (const char* arg :
             {"-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-ac", "2", "-shortest", "-f", "flv"})
            args.push_back(arg);
        args.push_back(url.toStdString());
        FILE* ffmpeg = StartWriter(args, &pid);
        if (!ffmpeg) {
            state.SkipWithError("no ffmpeg (scripts/bench installs it)");
            break;
        }
        std::atomic<bool> drawing{true};
        std::thread camera([&] { benchroad::PipePattern(ffmpeg, drawing, false); });
        const std::vector<double> publishing = SampleRss(pid, kSeconds);
        drawing = false;
        camera.join();
        fclose(ffmpeg);  // the pictures end, and with them (-shortest) the stream
        int status = 0;
        for (int tries = 0; tries < 50 && waitpid(pid, &status, WNOHANG) == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
        }
        if (publishing.size() < size_t(kSeconds)) {
            state.SkipWithError("ffmpeg ended early");
            break;
        }
        Report(state, "rss", publishing);
        g_anchorMedian = Median(publishing);
    }
}
}  // namespace

BENCHMARK(ClientPublishing)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(CommandLinePublishing)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    signal(SIGPIPE, SIG_IGN);  // ffmpeg gone: the pipe's write fails instead
    benchmark::Initialize(&argc, argv);
    Road road;
    g_road = &road;
    QDir().mkpath(road.work.filePath("services"));
    if (!road.services.start(KV_SERVICES, road.work.filePath("services"))) {
        std::fprintf(stderr, "publish_memory: kelvora-services did not start\n");
        return 1;
    }
    road.ini = benchroad::ReadIni(road.work.filePath("services/service.ini"));
    if (road.ini.value("LiveMediaServer").isEmpty()) {
        std::fprintf(stderr, "publish_memory: no media server (nginx with its RTMP module)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (g_clientMedian > 0 && g_anchorMedian > 0)
        std::printf("publishing rss, client / command line (medians): %.2fx\n",
                    g_clientMedian / g_anchorMedian);
    benchmark::Shutdown();
    return 0;
}
