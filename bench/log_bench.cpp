// Lines per second through the log service into the day file; a batch counts once it is flushed.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include "log.h"

static void BM_LogWrite(benchmark::State& state) {
    if (state.thread_index() == 0) {
        static QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        LogInit(0, 0, nullptr, nullptr);
    }
    const int batch = 1000;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            LogWrite(LOG_DEBUG, "benchmark line %d from a producer thread with some payload", i);
        LogFlush(60000);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LogWrite)->Threads(1)->UseRealTime();
BENCHMARK(BM_LogWrite)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
