/*
 * Gives tests static access to the scripting, injection and records of the process's one
 * LiveEngine. Most functions pass straight through; the lookups by name filter a copy of the
 * engine's records. Calls and callbacks come from the engine itself, while frame data comes from
 * its frame sink, so the two kinds of record are separate snapshots.
 */
#include "livecontrol.h"

#include "liveengine.h"

namespace {
LiveEngine& Engine() { return LiveEngine::Instance(); }
}  // namespace

void LiveControl::SetRecording(bool on, bool frames) { Engine().SetRecording(on, frames); }
void LiveControl::ClearRecords() { Engine().ClearRecords(); }
void LiveControl::ClearScripts() { Engine().ClearScripts(); }
void LiveControl::FailNext(LiveOp op, int count, int code) { Engine().FailNext(op, count, code); }
void LiveControl::RefuseNext(const std::string& function, int count) { Engine().RefuseNext(function, count); }
void LiveControl::SetDelay(LiveOp op, int ms) { Engine().SetDelay(op, ms); }

void LiveControl::SetPublishAddresses(const std::vector<std::string>& rtmp,
                                      const std::vector<std::string>& flv,
                                      const std::vector<std::string>& hls) {
    Engine().SetPublishAddresses(rtmp, flv, hls);
}

// Goes through the SDK thread's queue, so it has usually not run yet when this returns; WaitIdle
// lets a test wait for it.
void LiveControl::Inject(std::function<void(ZEGO::AV::IZegoLiveCallback*)> inject, int delayMs) {
    Engine().Inject(std::move(inject), delayMs);
}

void LiveControl::SetDevices(LiveDeviceKind kind, const std::vector<LiveDevice>& devices) {
    Engine().SetDevices(kind, devices);
}

void LiveControl::SetDeviceSource(std::function<std::vector<LiveDevice>(LiveDeviceKind)> source) {
    Engine().SetDeviceSource(std::move(source));
}

void LiveControl::SetServiceEndpoint(const std::string& host, int port) {
    Engine().SetServiceEndpoint(host, port);
}
void LiveControl::SetMediaServer(const std::string& rtmpBase) { Engine().SetMediaServer(rtmpBase); }
void LiveControl::DropServiceLink() { Engine().DropServiceLink(); }
void LiveControl::SetMediaKey(const std::string& key) { Engine().SetMediaKey(key); }
std::vector<LiveCall> LiveControl::Calls() { return Engine().Calls(); }

// One entry per recorded call of `function`, oldest first, holding its arguments as text. Calls
// made while recording was off are missing, and calls that RefuseNext turned down are included.
std::vector<std::vector<std::string>> LiveControl::CallArgs(const std::string& function) {
    std::vector<std::vector<std::string>> out;
    for (const LiveCall& call : Engine().Calls())
        if (call.function == function) out.push_back(call.args);
    return out;
}

// Copies the whole call record each time, so polling it in a tight loop is costly when the record
// is long.
int LiveControl::CallCount(const std::string& function) {
    return static_cast<int>(CallArgs(function).size());
}
std::vector<LiveCallback> LiveControl::Callbacks() { return Engine().Callbacks(); }

int LiveControl::CallbackCount(const std::string& name) {
    int count = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const LiveCallback& callback : Engine().Callbacks()) count += callback.name == name;
    return count;
}

std::vector<LiveFrame> LiveControl::Frames() { return Engine().Frames().Frames(); }
long long LiveControl::FrameCount() { return Engine().Frames().Count(); }
void LiveControl::KeepFrameData(bool keep) { Engine().Frames().KeepData(keep); }
std::string LiveControl::LastFrameData() { return Engine().Frames().LastData(); }
LiveState LiveControl::State() { return Engine().State(); }
bool LiveControl::WaitIdle(int timeoutMs) { return Engine().WaitIdle(timeoutMs); }
bool LiveControl::OnSdkThread() { return Engine().OnSdkThread(); }
