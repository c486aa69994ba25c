#pragma once

#include <functional>
#include <string>
#include <vector>

#include "izegolivecallback.h"
#include "liverecords.h"

// Test control of the stand-in live SDK: scripted outcomes, injected callbacks, device lists, the service
// endpoint and the records of calls, callbacks and frames. Everything here is safe from any thread.
class LiveControl {
public:
    // Record calls, callbacks and, unless `frames` is false, frames from now on (off in the programs: a test
    // turns it on). FrameCount counts either way: a client that runs for hours keeps no record a frame.
    static void SetRecording(bool on, bool frames = true);
    // Forget recorded calls, callbacks and frames.
    static void ClearRecords();
    // Forget every scripted failure, refusal, delay and address list.
    static void ClearScripts();

    // The next `count` outcomes of `op` fail with `code` (delivered through the callback as usual).
    static void FailNext(LiveOp op, int count, int code = kLiveErrScripted);
    // The next `count` calls of `function` (e.g. "PlayStream") return false and do nothing.
    static void RefuseNext(const std::string& function, int count);
    // Outcome callbacks of `op` arrive `ms` later than they are decided.
    static void SetDelay(LiveOp op, int ms);
    // Address lists reported by the next publishes (in place of the service's or the simulated ones).
    static void SetPublishAddresses(const std::vector<std::string>& rtmp, const std::vector<std::string>& flv,
                                    const std::vector<std::string>& hls);

    // Runs `inject` on the SDK thread with the registered callback (skipped when none is registered).
    static void Inject(std::function<void(ZEGO::AV::IZegoLiveCallback*)> inject, int delayMs = 0);

    // Device lists the SDK reports. Until either is called the SDK lists this machine's devices (platform/os,
    // as the device catalogue sees them); after that only what was set, a kind without a list being empty.
    // A source that returns nothing for a kind leaves that kind's set list.
    static void SetDevices(LiveDeviceKind kind, const std::vector<LiveDevice>& devices);
    static void SetDeviceSource(std::function<std::vector<LiveDevice>(LiveDeviceKind)> source);

    // The local live service to use from the next request on; port 0 simulates success without one.
    static void SetServiceEndpoint(const std::string& host, int port);
    // The media server's RTMP application base in place of service.ini's LiveMediaServer and of the node the
    // live service names; "" for none: plays and publishes keep their state only and carry no media.
    static void SetMediaServer(const std::string& rtmpBase);
    // Closes the link to the service as if the network failed.
    static void DropServiceLink();
    // The media key the live service would give a login, for publishing without a live service.
    static void SetMediaKey(const std::string& key);

    static std::vector<LiveCall> Calls();
    static std::vector<std::vector<std::string>> CallArgs(const std::string& function);
    static int CallCount(const std::string& function);
    static std::vector<LiveCallback> Callbacks();
    static int CallbackCount(const std::string& name);
    static std::vector<LiveFrame> Frames();
    static long long FrameCount();
    // Keep a copy of the last frame's bytes (off by default: it would cost a copy per frame).
    static void KeepFrameData(bool keep);
    static std::string LastFrameData();

    static LiveState State();
    // Waits until the SDK thread has nothing queued (delayed work included). Never call it from a thread
    // that receives the SDK's blocking signals.
    static bool WaitIdle(int timeoutMs);
    static bool OnSdkThread();
};
