// Lines per second as a caller sees them: T threads write N lines each, one flush at the end, and the
// lines are counted in the file. spdlog's async logger writes the same 94-character lines, flushing after
// each line as the log service does, as the baseline in the same run.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <functional>
#include <thread>
#include <vector>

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

void Report(benchmark::State& state, long expected, long lost, double cpuStart) {
    state.SetItemsProcessed(state.iterations() * expected);
    state.counters["cpu_ns_per_line"] =
        (ProcessCpuSeconds() - cpuStart) * 1e9 / (state.iterations() * expected);
    state.counters["lost"] = static_cast<double>(lost);
    if (lost != 0) state.SkipWithError("lines lost");
}
}  // namespace

static void BM_LogService(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    QDir::setCurrent(WorkDir().path());
    LogInit(0, 0, nullptr, nullptr);
    const QString path =
        QDir(WorkDir().path()).filePath("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    const long expected = static_cast<long>(threads) * kLinesPerThread;
    long lost = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        RunProducers(threads, [](int i) { LogWrite(LOG_DEBUG, kMessage, i); });
        LogFlush(600000);
        state.PauseTiming();
        lost += expected - CountLines(path);
        QFile::resize(path, 0);  // the writer appends, so it goes on at the new end
        state.ResumeTiming();
    }
    Report(state, expected, lost, cpuStart);
}

static void BM_SpdlogAsync(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::string path = QDir(WorkDir().path()).filePath("spdlog.log").toStdString();
    const long expected = static_cast<long>(threads) * kLinesPerThread;
    long lost = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        {
            auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
            auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool);
            logger->set_pattern("%Y-%m-%d %H:%M:%S.%e | DEBUG |  %v");
            logger->set_level(spdlog::level::trace);
            logger->flush_on(spdlog::level::trace);
            RunProducers(threads, [&logger](int i) {
                logger->debug("benchmark line {:07d} from a producer thread with payloads", i);
            });
            logger.reset();
            // The pool's end drains its queue and joins its worker: every line is in the file then.
        }
        state.PauseTiming();
        lost += expected - CountLines(QString::fromStdString(path));
        state.ResumeTiming();
    }
    Report(state, expected, lost, cpuStart);
}

BENCHMARK(BM_LogService)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpdlogAsync)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
