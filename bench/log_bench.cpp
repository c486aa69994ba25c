// Lines per second as a caller sees them: T threads write N lines each, then the caller waits until all
// are in the file, where they are counted. Both sides are set up alike: the log service writes what each
// pass of its writer takes, up to 64 KiB a write, and bounds its queue to 2 MiB of lines; spdlog's async
// logger gets a file sink that writes in the same 64 KiB batches, and a queue of as many slots as that
// 2 MiB holds of these lines. Producers wait over either bound. After the timings, each side's burst of
// 8 threads x N lines runs once more in a process of its own, which reports its peak resident memory over
// the burst (peak_kib) and the growth over its start (growth_kib). The timings run in three rounds, each
// side after the other in a round; the bench ends with each round's ratios of the log service to spdlog
// (lines/s over the wall clock, counting left out, and CPU per line), their medians, and the peak memory's.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "cwritethread.h"
#include "log.h"

namespace {
constexpr int kLinesPerThread = 100000;
// With the 35-character stamp and level the line is 94 characters long.
constexpr const char* kMessage = "benchmark line %07d from a producer thread with payloads";

QTemporaryDir& WorkDir() {
    static QTemporaryDir dir;
    return dir;
}

long CountLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    long lines = 0;
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) return lines;
        lines += chunk.count('\n');
    }
}

void RunProducers(int threads, const std::function<void(int)>& write) {
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([&write] {
            for (int i = 0; i < kLinesPerThread; ++i) write(i);
        });
    for (auto& p : producers) p.join();
}

// CPU time of the whole process (producers, writer, counting), which a loaded machine distorts less
// than the wall clock.
double ProcessCpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The log service's write batch, and the bytes a line of this benchmark takes in its queue (its length,
// its 94 characters and the line end).
constexpr size_t kBatchBytes = 64 * 1024;
constexpr size_t kQueueSlots = CWriteThread::kDefaultQueueLimit / (sizeof(size_t) + 94 + 1);

// A file sink that collects formatted lines and writes them 64 KiB at a time (and what is left at a flush
// or its end), unbuffered by stdio, as the log service's writer does.
class BatchFileSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit BatchFileSink(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {
        if (m_file) std::setvbuf(m_file, nullptr, _IONBF, 0);
        m_batch.reserve(kBatchBytes);
    }
    ~BatchFileSink() override {
        flush_();
        if (m_file) std::fclose(m_file);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        if (m_batch.size() + line.size() > kBatchBytes) flush_();
        m_batch.insert(m_batch.end(), line.data(), line.data() + line.size());
    }
    void flush_() override {
        if (m_file && !m_batch.empty()) std::fwrite(m_batch.data(), 1, m_batch.size(), m_file);
        m_batch.clear();
    }

private:
    std::FILE* m_file;
    std::vector<char> m_batch;
};

// spdlog's async logger with a bounded queue (producers wait when full) and the batching sink; returns
// once every line is in the file.
void SpdlogBurst(const std::string& path, int threads) {
    auto pool = std::make_shared<spdlog::details::thread_pool>(kQueueSlots, 1);
    // One worker thread is the sink's only caller.
    auto sink = std::make_shared<BatchFileSink>(path);
    auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e | DEBUG |  %v");
    logger->set_level(spdlog::level::trace);
    RunProducers(threads, [&logger](int i) {
        logger->debug("benchmark line {:07d} from a producer thread with payloads", i);
    });
    logger.reset();
    // The pool's end drains its queue and joins its worker; the sink's end writes the last batch.
    pool.reset();
    sink.reset();
}

// What each round measured, by side and producer threads: lines a second (wall clock, counting left out)
// and CPU per line. The last run of a round is the one reported, so it replaces the runs that sized it.
struct Measured {
    double linesPerSecond;
    double cpuNsPerLine;
};
std::map<std::pair<std::string, int>, std::map<int, Measured>>& Results() {
    static std::map<std::pair<std::string, int>, std::map<int, Measured>> results;
    return results;
}

void Report(benchmark::State& state, const std::string& side, int threads, int round, long expected,
            long lost, double cpuStart, double wallSeconds) {
    const double lines = static_cast<double>(state.iterations()) * expected;
    state.SetItemsProcessed(state.iterations() * expected);
    const double cpuNs = (ProcessCpuSeconds() - cpuStart) * 1e9 / lines;
    state.counters["cpu_ns_per_line"] = cpuNs;
    state.counters["lost"] = static_cast<double>(lost);
    if (lost != 0) {
        state.SkipWithError("lines lost");
        return;
    }
    Results()[{side, threads}][round] = {lines / wallSeconds, cpuNs};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each round's ratio of the log service to spdlog, the two run one after the other, and their median.
void PrintRatios(int threads) {
    const auto& log = Results()[{"log", threads}];
    const auto& spdlog = Results()[{"spdlog", threads}];
    std::vector<double> speed, cpu;
    for (const auto& [round, ours] : log) {
        const auto anchor = spdlog.find(round);
        if (anchor == spdlog.end()) continue;
        const Measured& theirs = anchor->second;
        if (speed.empty())
            std::printf("%d producer%s, log service / spdlog:\n", threads, threads == 1 ? "" : "s");
        speed.push_back(ours.linesPerSecond / theirs.linesPerSecond);
        cpu.push_back(ours.cpuNsPerLine / theirs.cpuNsPerLine);
        std::printf("  round %d: lines/s %.0f / %.0f = %.2fx, CPU per line %.0f / %.0f ns = %.2fx\n", round,
                    ours.linesPerSecond, theirs.linesPerSecond, speed.back(), ours.cpuNsPerLine,
                    theirs.cpuNsPerLine, cpu.back());
    }
    if (speed.empty()) return;
    std::printf("  median: lines/s %.2fx, CPU per line %.2fx\n", Median(speed), Median(cpu));
}
}  // namespace

namespace {
long StatusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Child side: one burst of `side`, then "peak growth lost" on stdout.
int PeakChild(const std::string& side) {
    const long startKib = StatusKib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
    const int threads = 8;
    const long expected = static_cast<long>(threads) * kLinesPerThread;
    long lines;
    if (side == "log") {
        QDir::setCurrent(WorkDir().path());
        LogInit(0, 0, nullptr, nullptr);
        RunProducers(threads, [](int i) { LogWrite(LOG_DEBUG, kMessage, i); });
        LogFlush(600000);
        lines = CountLines(
            QDir(WorkDir().path()).filePath("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
    } else {
        const std::string path = QDir(WorkDir().path()).filePath("spdlog.log").toStdString();
        SpdlogBurst(path, threads);
        lines = CountLines(QString::fromStdString(path));
    }
    const long peakKib = StatusKib("VmHWM:");
    std::printf("%ld %ld %ld\n", peakKib, peakKib - startKib, expected - lines);
    return 0;
}

// Peak resident KiB of one side's burst, or 0 when its child failed or lost lines.
long PeakOf(const char* self, const char* side) {
    int out[2];
    if (pipe(out) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string flag = std::string("--peak-child=") + side;
    char* argv[] = {const_cast<char*>(self), const_cast<char*>(flag.c_str()), nullptr};
    pid_t child;
    const int failed = posix_spawn(&child, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char text[128] = {};
    ssize_t got = failed ? 0 : read(out[0], text, sizeof text - 1);
    close(out[0]);
    if (!failed) waitpid(child, nullptr, 0);
    long peak = 0, growth = 0, lost = -1;
    if (got <= 0 || std::sscanf(text, "%ld %ld %ld", &peak, &growth, &lost) != 3) {
        std::printf("%-12s peak memory: the child failed\n", side);
        return 0;
    }
    std::printf("%-12s 8 x %d lines: peak_kib=%ld growth_kib=%ld lost=%ld\n", side, kLinesPerThread, peak,
                growth, lost);
    return lost == 0 ? peak : 0;
}
void BM_LogService(benchmark::State& state, int threads, int round) {
    QDir::setCurrent(WorkDir().path());
    LogInit(0, 0, nullptr, nullptr);
    const QString path =
        QDir(WorkDir().path()).filePath("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    const long expected = static_cast<long>(threads) * kLinesPerThread;
    long lost = 0;
    double wall = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RunProducers(threads, [](int i) { LogWrite(LOG_DEBUG, kMessage, i); });
        LogFlush(600000);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        lost += expected - CountLines(path);
        QFile::resize(path, 0);  // the writer appends, so it goes on at the new end
        state.ResumeTiming();
    }
    Report(state, "log", threads, round, expected, lost, cpuStart, wall);
}

void BM_SpdlogAsync(benchmark::State& state, int threads, int round) {
    const std::string path = QDir(WorkDir().path()).filePath("spdlog.log").toStdString();
    const long expected = static_cast<long>(threads) * kLinesPerThread;
    long lost = 0;
    double wall = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SpdlogBurst(path, threads);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        lost += expected - CountLines(QString::fromStdString(path));
        state.ResumeTiming();
    }
    Report(state, "spdlog", threads, round, expected, lost, cpuStart, wall);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], "--peak-child=", 13) == 0) return PeakChild(argv[1] + 13);
    // Interleaved, so that a machine whose load changes meets both sides alike: each round runs the log
    // service and spdlog one after the other.
    constexpr int kRounds = 3;
    for (int round = 1; round <= kRounds; ++round)
        for (int threads : {1, 8}) {
            const std::string suffix =
                "/threads:" + std::to_string(threads) + "/round:" + std::to_string(round);
            benchmark::RegisterBenchmark(("BM_LogService" + suffix).c_str(), BM_LogService, threads, round)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_SpdlogAsync" + suffix).c_str(), BM_SpdlogAsync, threads, round)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("Goal with one producer: lines/s at least 1.0x spdlog's, CPU per line at most 1.2x.\n");
    PrintRatios(1);
    PrintRatios(8);
    const long logPeak = PeakOf("/proc/self/exe", "log");
    const long spdlogPeak = PeakOf("/proc/self/exe", "spdlog");
    if (logPeak > 0 && spdlogPeak > 0)
        std::printf("peak memory, log service / spdlog: %ld / %ld KiB = %.2fx\n", logPeak, spdlogPeak,
                    static_cast<double>(logPeak) / spdlogPeak);
    return 0;
}
