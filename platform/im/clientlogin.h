#pragma once

#include <QJsonObject>
#include <QObject>

#include <string>

#include "callbackslot.h"
#include "nim_client_def.h"
#include "sdkcore.h"

class QTimer;
class SdkLink;

// The client side of the IM link, on the SDK thread: login in steps, automatic re-login after the link
// drops, kick-out, logout, and the requests of every area once logged in.
class ClientLogin : public QObject {
public:
    // SDK thread only: the thread's instance, made on first use.
    static ClientLogin* OnThread();
    // Handlers of the client's pushes ("kickout", "multispot_login", "kick_other_client").
    static void InstallPushHandlers();

    // The registered client callbacks; a registration replaces the earlier one.
    static CallbackSlot<nim::LoginCallback>& ReloginSlot();
    static CallbackSlot<nim::KickoutCallback>& KickoutSlot();
    static CallbackSlot<nim::DisconnectCallback>& DisconnectSlot();
    static CallbackSlot<nim::MultiSpotLoginCallback>& MultiSpotSlot();
    static CallbackSlot<nim::KickOtherCallback>& KickOtherSlot();

    ClientLogin();
    ~ClientLogin() override;

    void Login(const std::string& appKey, const std::string& account, const std::string& password,
               nim::LoginCallback callback);
    void Logout(int type, nim::LogoutCallback callback);
    // A waiting automatic re-login tries now.
    void ReloginNow();
    void Request(const std::string& name, const QJsonObject& args, SdkCore::ReplyHandler handler);
    // The link fails as the network would (tests).
    void DropLink();

private:
    enum class State { Idle, Linking, Authing, LoggedIn, WaitingRelogin };

    void Attempt();
    // While a re-login waits after its link failed: whether the IM door answers yet, quietly.
    void ProbeDoor();
    void OnLinked(bool ok, quint64 generation);
    void OnAuthReply(int code, quint64 generation);
    void OnDropped();
    void OnKickout(const QJsonObject& data);
    void Report(nim::NIMResCode code, nim::NIMLoginStep step);
    void AbandonLogin();
    void ScheduleRelogin();

    SdkLink* m_link;
    QTimer* m_retryTimer;
    QTimer* m_doorTimer;
    // The link under way is a door probe: its failure is not reported.
    bool m_probing = false;
    State m_state = State::Idle;
    bool m_relogin = false;
    quint64 m_generation = 0;
    int m_attemptsLeft = 0;
    int m_reloginDelayMs = 1000;
    std::string m_appKey;
    std::string m_account;
    std::string m_password;
    nim::LoginCallback m_loginCallback;
};
