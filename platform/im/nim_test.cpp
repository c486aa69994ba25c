/*
 * Steers the SDK for tests: settings, prepared replies and recorded requests live in
 * SdkTestControl, while pushes and link drops are posted to the SDK thread.
 */
#include "nim_test.h"

#include "clientlogin.h"
#include "sdkcore.h"
#include "sdktestcontrol.h"

namespace nim_test {

void SetLibraryMissing(bool missing) { SdkTestControl::Instance().libraryMissing = missing; }

bool RunOnSdkThread(std::function<void()> work) {
    // Started first so that Post has a thread to run on; Post's answer alone decides the result.
    SdkCore::Instance().Start();
    return SdkCore::Instance().Post(std::move(work));
}

QThread* SdkThread() { return SdkCore::Instance().Thread(); }

void UseScriptedService(bool scripted) { SdkTestControl::Instance().scripted = scripted; }

void SetReply(const std::string& request, int code, const QJsonObject& data) {
    SdkTestControl::Instance().SetReply(request, code, data);
}

void ClearReplies() { SdkTestControl::Instance().ClearReplies(); }

std::vector<SentRequest> SentRequests() {
    std::vector<SentRequest> out;
    // Copied into the public struct, so tests need not know SdkTestControl's own type.
    for (const auto& sent : SdkTestControl::Instance().SentRequests())
        out.push_back(SentRequest{sent.name, sent.args});
    return out;
}

void ClearSentRequests() { SdkTestControl::Instance().ClearSent(); }

bool InjectPush(const std::string& name, const QJsonObject& data) {
    // Both values are captured by copy, and true means posted, not that the push has been handled.
    return RunOnSdkThread([name, data] { SdkCore::Instance().DispatchPush(name, data); });
}

bool DropLink() {
    return RunOnSdkThread([] {
        // Without a ClientLogin on the thread nothing is dropped, though the result can still be
        // true.
        if (ClientLogin* client = ClientLogin::OnThread()) client->DropLink();
    });
}

void SetReloginDelay(int ms) { SdkTestControl::Instance().reloginDelayMs = ms; }

std::string LastInitText() { return SdkCore::Instance().InitText(); }

}  // namespace nim_test
