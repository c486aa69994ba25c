/*
 * Gathers stage durations from several threads in one mutex-guarded store and reports them as
 * medians and 95th percentiles. Adding fills a bounded ring per stage. Taking swaps the whole
 * store out under the lock, then sorts and formats its own copy, so adders never wait for the
 * sorting.
 */
#include "livepicturestages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
const size_t kKept = 4096;
const char* const kNames[LivePictureStages::kStageCount] = {"capture", "conversion", "queue", "encode",
                                                            "send"};

struct Kept {
    std::mutex mutex;
    std::array<std::vector<double>, LivePictureStages::kStageCount> times;
    // Counts overwrites, reduced modulo kKept on use; it starts at 0 because slot 0 is the oldest
    // once the ring is full.
    std::array<size_t, LivePictureStages::kStageCount> next{};
};

Kept& Instance() {
    static Kept kept;
    return kept;
}

// Sorts the caller's vector in place and needs at least one value, or size() - 1 wraps. Of 52
// values, 0.5 picks index 26 and 0.95 index 48.
double Percentile(std::vector<double>& values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5))];
}
}  // namespace

void LivePictureStages::Add(Stage stage, double ms) {
    if (stage < 0 || stage >= kStageCount) return;
    Kept& kept = Instance();
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::vector<double>& times = kept.times[stage];
    // A ring once full: the memory stays bounded over a long publish.
    if (times.size() < kKept)
        times.push_back(ms);
    else
        times[kept.next[stage]++ % kKept] = ms;
}

std::string LivePictureStages::Take() {
    std::array<std::vector<double>, kStageCount> times;
    {
        Kept& kept = Instance();
        std::lock_guard<std::mutex> lock(kept.mutex);
        times.swap(kept.times);
        kept.next.fill(0);
    }
    // A publish of sound only encodes no picture: what the camera did meanwhile says nothing of the road.
    if (times[kEncode].empty()) return std::string();
    // Counts kept times, so it stops at 4096.
    std::string text = "n=" + std::to_string(times[kEncode].size());
    for (int stage = 0; stage < kStageCount; ++stage) {
        if (times[stage].empty()) continue;
        char figure[96];
        std::snprintf(figure, sizeof figure, ", %s %.1f/%.1f", kNames[stage], Percentile(times[stage], 0.5),
                      Percentile(times[stage], 0.95));
        text += figure;
    }
    return text;
}
