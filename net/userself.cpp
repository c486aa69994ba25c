/*
 * Keeps the one session object and ties the link to the response handlers. Making it installs it
 * as the link's handler and binds a callback per response type, before anyone can connect through
 * it. A first connect stores a new signature and then dials, while a remade link dials again under
 * the old one. Decoded messages go from OnMessage to the dispatcher, and link events become
 * signals.
 */
#include "userself.h"

#include "Agreement.pb.h"
#include "log.h"
#include "serviceconfig.h"

namespace {
UserSelf* g_instance = nullptr;
}

UserSelf::UserSelf() : QObject(nullptr) {}

// Neither the check nor the creation is locked, so the first call must have returned before
// another thread calls this.
UserSelf* UserSelf::Instance() {
    if (g_instance) return g_instance;
    g_instance = new UserSelf;
    g_instance->Init();
    return g_instance;
}

// Tests the pointer instead of calling Instance(), which would create a session merely to stop it.
// The object stays allocated afterwards.
void UserSelf::Shutdown() {
    if (g_instance) g_instance->m_client.Shutdown();
}

void UserSelf::Init() {
    m_client.SetHandler(this);
    using std::placeholders::_1;
    auto& d = m_dispatcher;
    d.RegisterCallback<VerifyResponseMsgV2>(std::bind(&UserSelf::OnVerifyResponse, this, _1));
    d.RegisterCallback<UserDataResponseMsgV2>(std::bind(&UserSelf::OnUserDataResponse, this, _1));
    d.RegisterCallback<PublicCourseClassResponse>(
        std::bind(&UserSelf::OnPublicCourseClassResponse, this, _1));
    d.RegisterCallback<HeartBeatResponse>(std::bind(&UserSelf::OnHeartBeatResponse, this, _1));
    d.RegisterCallback<LoginOfflineNotifyResponseMsg>(std::bind(&UserSelf::OnLoginOfflineNotify, this, _1));
    d.RegisterCallback<AccessLessonResponse>(std::bind(&UserSelf::OnAccessLessonResponse, this, _1));
    d.RegisterCallback<EnterLessonV2Response>(std::bind(&UserSelf::OnEnterLessonResponse, this, _1));
    d.RegisterCallback<StartLessonResponse>(std::bind(&UserSelf::OnStartLessonResponse, this, _1));
    d.RegisterCallback<ClassFunctionFlagV2Response>(
        std::bind(&UserSelf::OnClassFunctionFlagResponse, this, _1));
    d.RegisterCallback<OnWheatOrderAndStatusResponse>(
        std::bind(&UserSelf::OnOnWheatOrderAndStatusResponse, this, _1));
    d.RegisterCallback<PushStreamUrlResponse>(std::bind(&UserSelf::OnPushStreamUrlResponse, this, _1));
    d.RegisterCallback<ClassStudentOnWheatResponse>(std::bind(&UserSelf::OnStudentOnWheatResponse, this, _1));
    d.RegisterCallback<ClassStudentOnWheatSuccessResponse>(
        std::bind(&UserSelf::OnStudentOnWheatSuccessResponse, this, _1));
    d.RegisterCallback<OffWheatResponse>(std::bind(&UserSelf::OnOffWheatResponse, this, _1));
}

bool UserSelf::StartConnectSvr() {
    LogWrite(LOG_DEBUG, "StartConnectSvr Begin, Function wants to Connect Server.");
    const std::string signature = SvrClient::NewSignature();
    // The signature is the session key: only its masked form reaches the log.
    const std::string masked = SvrClient::MaskSignature(signature.c_str());
    LogWrite(LOG_DEBUG, "NetSignature=%s  Guid=%s", masked.c_str(), masked.c_str());
    // Has to come before AsyncConnect, because a new connection opens with the packet that carries
    // the stored signature.
    m_client.SetSignature(signature.c_str());
    std::string address;
    int port = 0;
    if (!SvrClient::ConfiguredServer(&address, &port)) return false;
    return m_client.AsyncConnect(address, port);
}

bool UserSelf::RemakeLink(QString* where) {
    ServiceConfig& config = ServiceConfig::Instance();
    // Read before Reload(), which replaces the values. Joining host and port lets one comparison
    // catch a change in either: port 9000 becoming 9001 is enough.
    const QString before = config.Value("BusinessHost") + ':' + config.Value("BusinessPort");
    config.Reload();
    const QString now = config.Value("BusinessHost") + ':' + config.Value("BusinessPort");
    std::string address;
    int port = 0;
    // A changed entry counts only with a host and a port above zero. Otherwise the link's last
    // address is used, and the configured server only if no connect was ever started.
    if (now != before && config.Has("BusinessHost") && config.IntValue("BusinessPort") > 0) {
        address = config.Value("BusinessHost").toStdString();
        port = config.IntValue("BusinessPort");
    } else if (!m_client.Server(&address, &port) && !SvrClient::ConfiguredServer(&address, &port)) {
        return false;
    }
    *where = QString::fromStdString(address) + ':' + QString::number(port);
    LogWrite(LOG_WARMING, "business link unanswered: made again to %s%s", qPrintable(*where),
             now != before ? " (service.ini names it now)" : "");
    // By now `where` is filled, so it names the target even when this returns false.
    return m_client.AsyncConnect(address, port);
}

bool UserSelf::StopConnectSvr() {
    LogWrite(LOG_DEBUG, "Begin stop Connect Service...");
    m_client.Close();
    return true;
}

int UserSelf::GetConnectState() const { return m_client.GetState(); }

void UserSelf::OnConnected() {
    LogWrite(LOG_DEBUG, "Connect To Service Success, Function wants Notify UI.");
    emit signal_SvrConnectSucc();
}

void UserSelf::OnMessage(const google::protobuf::Message& message) { m_dispatcher.OnMessage(message); }

void UserSelf::OnError(int code) {
    LogWrite(LOG_DEBUG, "NetWork Was Error, Function wants Notify Login UI. Code=%d", code);
    emit signal_NetWorkNotifyErrorCode(code);
}
