#pragma once

// Helpers for tests of the IM layer (they link kv_platform_im): waiting for the SDK thread while this
// thread's event loop runs, so a callback blocked in a queued emit to this thread is released.
#include <QTest>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "log.h"
#include "nim_test.h"
#include "serviceconfig.h"
#include "tempworkdir.h"

// Runs `work` on the SDK thread and waits for it.
inline bool OnSdk(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    if (!nim_test::RunOnSdkThread([&] {
            if (work) work();
            done = true;
        }))
        return false;
    return QTest::qWaitFor([&] { return done.load(); }, 10000);
}

// Everything queued on the SDK thread before this call has run.
inline bool SyncSdk() { return OnSdk({}); }

// The requests of that name sent to the scripted service, oldest first.
inline std::vector<nim_test::SentRequest> Sent(const std::string& name) {
    std::vector<nim_test::SentRequest> out;
    for (const auto& sent : nim_test::SentRequests())
        if (sent.name == name) out.push_back(sent);
    return out;
}

// A working directory whose service.ini names an IM app key and database key, with the client log started.
inline void WriteImTestConfig(TempWorkDir& work) {
    work.write("service.ini", "[service]\nImAppKey=0123456789abcdef0123456789abcdef\nImDbKey=abcdefghij\n");
    ServiceConfig::Instance().LoadFrom("service.ini");
    LogInit(0, 0, nullptr, nullptr);
}
