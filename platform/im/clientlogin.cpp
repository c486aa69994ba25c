/*
 * Runs the IM login as a state machine on the SDK thread: open the link, send the credentials,
 * then stay logged in until a drop, a kick-out or a logout. Login starts it through Attempt, whose
 * results come back in OnLinked and OnAuthReply; after a drop the same path runs with m_relogin
 * set, and Report then answers the registered re-login callback instead of the one given to Login.
 * m_generation ties an asynchronous result to the step that asked for it: a new attempt, a drop, a
 * kick-out or a logout raises it, and a result with an older number is ignored.
 */
#include "clientlogin.h"

#include <QJsonArray>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

#include "log.h"
#include "sdklink.h"
#include "sdktestcontrol.h"
#include "wirevalue.h"
#include "serviceconfig.h"

namespace {
constexpr int kMaxReloginDelayMs = 30000;
constexpr int kLoginRetryDelayMs = 1000;
// A re-login whose link failed looks at the IM door this often, so that it logs in as soon as the service is
// back rather than at its next scheduled try (up to 30 s later).
constexpr int kDoorProbeMs = 1000;

nim::OtherClientPres ClientFromJson(const QJsonObject& o) {
    nim::OtherClientPres client;
    client.app_account_ = o.value("account").toString().toStdString();
    client.client_type_ = o.value("client_type").toInt();
    client.client_os_ = o.value("os").toString().toStdString();
    client.mac_address_ = o.value("mac").toString().toStdString();
    client.device_id_ = o.value("device_id").toString().toStdString();
    client.login_time_ = WireInt64(o.value("login_time"));
    return client;
}

// Credentials refused: trying again with the same ones cannot help.
bool Refused(int code) { return code == nim::kNIMResUidPassError || code == nim::kNIMResForbidden; }
}  // namespace

ClientLogin* ClientLogin::OnThread() {
    return static_cast<ClientLogin*>(
        SdkCore::Instance().ThreadObject("client", [] { return new ClientLogin; }));
}

// The multispot and kick-other pushes are answered from the callback slots alone; only a kick-out
// changes the login state and therefore needs the thread's ClientLogin.
void ClientLogin::InstallPushHandlers() {
    SdkCore& core = SdkCore::Instance();
    core.SetPushHandler("kickout", [](const QJsonObject& data) {
        if (ClientLogin* client = OnThread()) client->OnKickout(data);
    });
    core.SetPushHandler("multispot_login", [](const QJsonObject& data) {
        nim::MultiSpotLoginRes res;
        res.notify_type_ = data.value("notify_type").toInt();
        for (const QJsonValue& v : data.value("clients").toArray())
            res.other_clients_.push_back(ClientFromJson(v.toObject()));
        nim::MultiSpotLoginCallback callback = MultiSpotSlot().Get();
        // The lambda holds references to locals, so Deliver must have run it by the time it
        // returns. The callback is a copy taken beforehand, so no slot lock is held while it runs.
        SdkCore::Instance().Deliver([&] {
            if (callback) callback(res);
        });
    });
    core.SetPushHandler("kick_other_client", [](const QJsonObject& data) {
        nim::KickOtherRes res;
        res.res_code_ = static_cast<nim::NIMResCode>(data.value("code").toInt(nim::kNIMResUnknownError));
        for (const QJsonValue& v : data.value("device_ids").toArray())
            if (v.isString()) res.device_ids_.push_back(v.toString().toStdString());
        nim::KickOtherCallback callback = KickOtherSlot().Get();
        SdkCore::Instance().Deliver([&] {
            if (callback) callback(res);
        });
    });
}

// Made on first use and never deleted, like the slots below, so a thread that still runs while the
// process exits finds a live slot.
CallbackSlot<nim::LoginCallback>& ClientLogin::ReloginSlot() {
    static CallbackSlot<nim::LoginCallback>* slot = new CallbackSlot<nim::LoginCallback>;
    return *slot;
}
CallbackSlot<nim::KickoutCallback>& ClientLogin::KickoutSlot() {
    static CallbackSlot<nim::KickoutCallback>* slot = new CallbackSlot<nim::KickoutCallback>;
    return *slot;
}
CallbackSlot<nim::DisconnectCallback>& ClientLogin::DisconnectSlot() {
    static CallbackSlot<nim::DisconnectCallback>* slot = new CallbackSlot<nim::DisconnectCallback>;
    return *slot;
}
CallbackSlot<nim::MultiSpotLoginCallback>& ClientLogin::MultiSpotSlot() {
    static CallbackSlot<nim::MultiSpotLoginCallback>* slot = new CallbackSlot<nim::MultiSpotLoginCallback>;
    return *slot;
}
CallbackSlot<nim::KickOtherCallback>& ClientLogin::KickOtherSlot() {
    static CallbackSlot<nim::KickOtherCallback>* slot = new CallbackSlot<nim::KickOtherCallback>;
    return *slot;
}

ClientLogin::ClientLogin()
    : m_link(new SdkLink(this)), m_retryTimer(new QTimer(this)), m_doorTimer(new QTimer(this)) {
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] { Attempt(); });
    m_doorTimer->setSingleShot(true);
    connect(m_doorTimer, &QTimer::timeout, this, [this] { ProbeDoor(); });
    m_link->SetPushHandler([](const std::string& name, const QJsonObject& data) {
        SdkCore::Instance().DispatchPush(name, data);
    });
    m_link->SetDroppedHandler([this] { OnDropped(); });
}

ClientLogin::~ClientLogin() = default;

void ClientLogin::Login(const std::string& appKey, const std::string& account, const std::string& password,
                        nim::LoginCallback callback) {
    // The earlier login is answered before its callback is overwritten below; in the reverse order
    // the new callback would get the old login's failure.
    AbandonLogin();
    m_link->Close();
    m_appKey = appKey;
    m_account = account;
    m_password = password;
    m_loginCallback = std::move(callback);
    m_relogin = false;
    // Counts the retries after the first try: with 2, an unreachable service is tried three times
    // before the callback hears of it.
    m_attemptsLeft = std::max(0, SdkCore::Instance().LoginRetries());
    m_reloginDelayMs = SdkTestControl::Instance().reloginDelayMs;
    Attempt();
}

void ClientLogin::Attempt() {
    m_retryTimer->stop();
    m_doorTimer->stop();
    m_probing = false;
    // An answer still due from an earlier attempt or probe now carries an old number and is
    // ignored by OnLinked.
    const quint64 generation = ++m_generation;
    m_state = State::Linking;
    QString host;
    int port = 0;
    if (!SdkTestControl::Instance().scripted) {
        host = ServiceConfig::Instance().Value("ImHost");
        port = ServiceConfig::Instance().IntValue("ImPort");
        if (host.isEmpty() || port <= 0 || port > 65535) {
            LogWrite(LOG_ERROR, "IM SDK: ImHost/ImPort missing or invalid in service.ini, no IM link");
            // Queued, so this failure too reaches OnLinked from the event loop and not from inside
            // the call to Attempt.
            QMetaObject::invokeMethod(
                this, [this, generation] { OnLinked(false, generation); }, Qt::QueuedConnection);
            return;
        }
    }
    m_link->Open(host, static_cast<quint16>(port), [this, generation](bool ok) { OnLinked(ok, generation); });
}

void ClientLogin::ProbeDoor() {
    if (m_state != State::WaitingRelogin || SdkTestControl::Instance().scripted) return;
    const QString host = ServiceConfig::Instance().Value("ImHost");
    const int port = ServiceConfig::Instance().IntValue("ImPort");
    if (host.isEmpty() || port <= 0 || port > 65535) return;
    // The retry timer keeps running beside the probe. If it fires first, Attempt raises the
    // generation and the probe's answer is ignored. ReloginNow does nothing meanwhile, as the
    // state is Linking.
    const quint64 generation = ++m_generation;
    m_state = State::Linking;
    m_probing = true;
    m_link->Open(host, static_cast<quint16>(port), [this, generation](bool ok) { OnLinked(ok, generation); });
}

void ClientLogin::ReloginNow() {
    if (m_state == State::WaitingRelogin) Attempt();
}

void ClientLogin::OnLinked(bool ok, quint64 generation) {
    if (generation != m_generation) return;
    if (m_probing) {
        m_probing = false;
        if (!ok) {
            // The scheduled try still comes, and reports.
            m_state = State::WaitingRelogin;
            m_doorTimer->start(kDoorProbeMs);
            return;
        }
        LogWrite(LOG_NOTE, "IM SDK: the IM service answers again, logging in now");
        // The link opened by the probe is used for the login itself, so the scheduled try must not
        // come and open another.
        m_retryTimer->stop();
    }
    if (!ok) {
        // A first login retries silently. The state stays Linking during the wait, so a Login or
        // Logout in that second still finds this login and answers it through AbandonLogin.
        if (!m_relogin && m_attemptsLeft > 0) {
            --m_attemptsLeft;
            m_retryTimer->start(kLoginRetryDelayMs);
            return;
        }
        Report(nim::kNIMResConnectionError, nim::kNIMLoginStepLinking);
        if (m_relogin) {
            ScheduleRelogin();
            m_doorTimer->start(kDoorProbeMs);
        } else {
            m_state = State::Idle;
        }
        return;
    }
    Report(nim::kNIMResSuccess, nim::kNIMLoginStepLinked);
    if (generation != m_generation) return;  // the callback started something else
    m_state = State::Authing;
    QJsonObject args{{"app_key", QString::fromStdString(m_appKey)},
                     {"account", QString::fromStdString(m_account)},
                     {"password", QString::fromStdString(m_password)},
                     {"client_type", nim::kNIMClientTypePC}};
    m_link->Send("login", args,
                 [this, generation](int code, const QJsonObject&) { OnAuthReply(code, generation); });
}

void ClientLogin::OnAuthReply(int code, quint64 generation) {
    if (generation != m_generation) return;
    if (code == nim::kNIMResSuccess) {
        m_state = State::LoggedIn;
        // The next drop starts again from the short delay, not from where the last series of waits
        // ended.
        m_reloginDelayMs = SdkTestControl::Instance().reloginDelayMs;
        Report(nim::kNIMResSuccess, nim::kNIMLoginStepLoggedIn);
        return;
    }
    m_link->Close();
    Report(static_cast<nim::NIMResCode>(code), nim::kNIMLoginStepAuthing);
    // For a re-login other codes count as passing trouble and it tries again later; a first login
    // ends here, since its retries cover only the link.
    if (m_relogin && !Refused(code))
        ScheduleRelogin();
    else
        m_state = State::Idle;
}

void ClientLogin::Report(nim::NIMResCode code, nim::NIMLoginStep step) {
    nim::LoginRes res;
    res.res_code_ = code;
    res.login_step_ = step;
    res.relogin_ = m_relogin;
    // Linked is only a step on the way; a failure or LoggedIn is the last word. The stored
    // callback is then forgotten, once the copy below is taken, so it gets a single final answer
    // and AbandonLogin sees that none is owed.
    const bool final = code != nim::kNIMResSuccess || step == nim::kNIMLoginStepLoggedIn;
    nim::LoginCallback callback = m_relogin ? ReloginSlot().Get() : m_loginCallback;
    if (final && !m_relogin) m_loginCallback = nullptr;
    SdkCore::Instance().Deliver([&] {
        if (callback) callback(res);
    });
}

// A login still under way when another login or a logout starts gets its answer now.
void ClientLogin::AbandonLogin() {
    if (m_relogin || !m_loginCallback) return;
    if (m_state != State::Linking && m_state != State::Authing) return;
    // Raised first: link or login answers still on their way then carry an old number and can't
    // report a second time.
    ++m_generation;
    Report(nim::kNIMResConnectionError,
           m_state == State::Linking ? nim::kNIMLoginStepLinking : nim::kNIMLoginStepAuthing);
}

void ClientLogin::ScheduleRelogin() {
    m_state = State::WaitingRelogin;
    // The wait doubles up to the cap: from 1000 ms it goes 1000, 2000, 4000, 8000, 16000, 30000
    // and stays there.
    m_retryTimer->start(m_reloginDelayMs);
    m_reloginDelayMs = std::min(kMaxReloginDelayMs, m_reloginDelayMs * 2);
}

void ClientLogin::OnDropped() {
    if (m_state != State::LoggedIn) return;  // a login under way hears of it through its failed request
    ++m_generation;
    nim::DisconnectCallback callback = DisconnectSlot().Get();
    SdkCore::Instance().Deliver([&] {
        if (callback) callback();
    });
    // From here on results go to the re-login callback, until the next Login or Logout clears the
    // flag.
    m_relogin = true;
    ScheduleRelogin();
    m_doorTimer->start(kDoorProbeMs);
}

void ClientLogin::OnKickout(const QJsonObject& data) {
    // Kicked: no re-login, the service has given the account to another client.
    ++m_generation;
    m_retryTimer->stop();
    m_doorTimer->stop();
    m_link->Close();
    m_state = State::Idle;
    nim::KickoutRes res;
    res.client_type_ = data.value("client_type").toInt();
    res.kick_reason_ = data.value("reason").toInt();
    nim::KickoutCallback callback = KickoutSlot().Get();
    SdkCore::Instance().Deliver([&] {
        if (callback) callback(res);
    });
}

void ClientLogin::Logout(int type, nim::LogoutCallback callback) {
    AbandonLogin();
    const quint64 generation = ++m_generation;
    m_retryTimer->stop();
    m_doorTimer->stop();
    m_probing = false;
    auto finish = [this, callback, generation] {
        // If a Login or another Logout has begun since, the link is theirs and is left alone; this
        // logout's callback still gets its success.
        if (generation == m_generation) m_link->Close();
        SdkCore::Instance().Deliver([&] {
            if (callback) callback(nim::kNIMResSuccess);
        });
    };
    // Read before the state goes to Idle. Idle then keeps OnDropped from starting a re-login if
    // the link falls before the service has answered.
    const bool online = m_state == State::LoggedIn && m_link->IsOpen();
    m_state = State::Idle;
    m_relogin = false;
    if (!online) {
        finish();
        return;
    }
    // Whatever the service answers, this client is logged out afterwards.
    m_link->Send("logout", QJsonObject{{"type", type}}, [finish](int, const QJsonObject&) { finish(); });
}

void ClientLogin::Request(const std::string& name, const QJsonObject& args, SdkCore::ReplyHandler handler) {
    if (m_state != State::LoggedIn || !m_link->IsOpen()) {
        // Queued, so the handler doesn't run while the caller is still inside Request.
        QMetaObject::invokeMethod(
            this, [handler = std::move(handler)] { handler(nim::kNIMResConnectionError, QJsonObject()); },
            Qt::QueuedConnection);
        return;
    }
    m_link->Send(name, args, std::move(handler));
}

void ClientLogin::DropLink() { m_link->Drop(); }
