#pragma once
// Header only: its users link the log and kv_os themselves.
#include <QString>

#include <memory>

#include "log.h"
#include "pulseclientconfig.h"
#include "pulsetestserver.h"

// The start of a suite whose own process plays and records: its log in the working folder, and a private
// sound server in `dir` made this process's, reached without shared memory as Vantrel and Orvindo reach
// theirs. Null, with `error`, when either did not start.
inline std::unique_ptr<PulseTestServer> StartSoundSuite(const QString& dir, QString* error) {
    if (!LogInit(LOG_DEBUG, 0, nullptr, nullptr)) {
        *error = "the log did not start";
        return nullptr;
    }
    auto server = std::make_unique<PulseTestServer>(dir);
    if (!server->ok()) {
        *error = server->error();
        return nullptr;
    }
    server->applyToProcess();
    kvos::UsePulseWithoutSharedMemory();
    return server;
}
