// What one login check costs the user centre's throttle, fresh and after callers from many addresses
// (each a network of its own, guessing at an account of its own) have filled its tables.
#include <benchmark/benchmark.h>

#include "guessthrottle.h"

namespace {
// The i-th /24 of 10/8 (65,536 of them).
QHostAddress Spread(quint32 i) { return QHostAddress((10u << 24) | ((i & 0xffffu) << 8) | 1u); }

void BM_CheckAfterCallers(benchmark::State& state) {
    GuessThrottle throttle;
    const qint64 now = 1000000;
    const int callers = int(state.range(0));
    for (int i = 0; i < callers; ++i)
        throttle.judge({"u" + QByteArray::number(i), Spread(quint32(i)), 0}, false, now);
    quint32 n = 0;
    for (auto _ : state) {
        // Owner-like checks of accounts that exist from known networks, and newcomers that make the
        // network table give way.
        const quint32 i = n++;
        benchmark::DoNotOptimize(
            throttle.judge({"c" + QByteArray::number(i % 64), Spread(i % 4096), 0, true}, (i & 1) != 0, now));
    }
    state.counters["accounts_held"] = throttle.accountsHeld();
    state.counters["networks_held"] = throttle.networksHeld();
}
BENCHMARK(BM_CheckAfterCallers)->Arg(0)->Arg(1000)->Arg(100000);
}  // namespace

BENCHMARK_MAIN();
