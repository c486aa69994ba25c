// Frames encoded and decoded per second: a heartbeat and a page of 16 classes.
#include <benchmark/benchmark.h>

#include <string>

#include "Agreement.pb.h"
#include "svrclient.h"

namespace {
// Encode and Decode both pass this string to EncodeFrame, and Decode hands it to DecodeBody again,
// so a frame is opened with what it was made with.
const char kSig[] = "5c0ffee1-2b3c-4d5e-8f90-a1b2c3d4";

HeartBeatRequest Heartbeat() {
    HeartBeatRequest beat;
    // Sixteen ids, 501 to 516, the same range that ClassPage gives its classes.
    for (int id = 501; id < 517; ++id) beat.add_classid(id);
    beat.set_userid(10002);
    beat.set_dbkey(-1);
    return beat;
}

UserDataResponseMsgV2 ClassPage() {
    UserDataResponseMsgV2 page;
    page.set_code_result(1);
    page.set_pageindex(1);
    for (int i = 0; i < 16; ++i) {
        // The new entry belongs to page, so c needs no delete and goes away with the message.
        ClassInfomationMsg* c = page.add_class_info_list();
        c->set_classid(501 + i);
        c->set_classname("三年级数学 " + std::to_string(i));
        c->set_coursename("分数的加减");
        c->set_briefing("每周二晚上七点，带好练习本和铅笔。");
        c->set_icon("http://127.0.0.1:8080/icon/class" + std::to_string(i) + ".png");
        c->set_power(i % 2);
        c->set_freetype(0);
        c->set_chatroomid(9501 + i);
    }
    return page;
}

template <typename Msg>
void Encode(benchmark::State& state, const Msg& message) {
    // One string serves the whole loop, and its last length stands for each iteration in the byte
    // count below.
    std::string frame;
    for (auto _ : state) {
        SvrClient::EncodeFrame(kSig, message, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

template <typename Msg>
void Decode(benchmark::State& state, const Msg& message) {
    std::string frame;
    // Encoded once, ahead of the timed loop, so that the figures are for decoding alone.
    SvrClient::EncodeFrame(kSig, message, frame);
    for (auto _ : state) {
        // The first 4 bytes of the frame are left out, so pointer and length both move: a frame of
        // 104 bytes passes 100.
        auto decoded = SvrClient::DecodeBody(frame.data() + 4, frame.size() - 4, kSig);
        if (!decoded) state.SkipWithError("frame dropped");
        benchmark::DoNotOptimize(decoded.get());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

// The message is a temporary built before Encode starts and alive until it returns, so building it
// isn't timed.
void BM_EncodeHeartbeat(benchmark::State& state) { Encode(state, Heartbeat()); }
void BM_DecodeHeartbeat(benchmark::State& state) { Decode(state, Heartbeat()); }
void BM_EncodeClassPage16(benchmark::State& state) { Encode(state, ClassPage()); }
void BM_DecodeClassPage16(benchmark::State& state) { Decode(state, ClassPage()); }
}  // namespace

BENCHMARK(BM_EncodeHeartbeat);
BENCHMARK(BM_DecodeHeartbeat);
BENCHMARK(BM_EncodeClassPage16);
BENCHMARK(BM_DecodeClassPage16);

BENCHMARK_MAIN();
