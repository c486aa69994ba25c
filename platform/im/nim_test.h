#pragma once

#include <QJsonObject>

#include <functional>
#include <string>
#include <vector>

class QThread;

// Test control of the stand-in SDK. Nothing of the client calls it.
namespace nim_test {

// Every later init fails and every call prints "function [ <name> ] not found" and does nothing.
void SetLibraryMissing(bool missing);

// Runs `work` on the SDK thread (started if need be, no service needed); false if it cannot start.
bool RunOnSdkThread(std::function<void()> work);
QThread* SdkThread();

// Links opened from now on talk to a scripted service: every request is answered with the reply set
// for its name (200 and no data unless set), on the SDK thread.
void UseScriptedService(bool scripted);
void SetReply(const std::string& request, int code, const QJsonObject& data = QJsonObject());
void ClearReplies();

// Requests handed to a scripted link so far (passwords left out).
struct SentRequest {
    std::string name;
    QJsonObject args;
};
std::vector<SentRequest> SentRequests();
void ClearSentRequests();

// A push as if the service had sent it ("kickout", "multispot_login", "kick_other_client",
// "user_card_changed", ...), through the same dispatch table.
bool InjectPush(const std::string& name, const QJsonObject& data = QJsonObject());
// The IM link fails as the network would: disconnect callback, then automatic re-login.
bool DropLink();
// First delay of the automatic re-login (it doubles up to 30 s).
void SetReloginDelay(int ms);

// The init text the last nim_client_init built.
std::string LastInitText();

}  // namespace nim_test
