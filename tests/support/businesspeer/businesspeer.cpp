#include "businesspeer.h"

#include <QJsonArray>
#include <QTest>

#include <atomic>
#include <mutex>
#include <vector>

#include "Agreement.pb.h"
#include "cuserdatacenterinterface.h"
#include "passworddigest.h"
#include "receivable.h"
#include "serviceconfig.h"
#include "signedin.h"
#include "svrclient.h"

struct BusinessPeer::Link : public Receivable {
    SvrClient client;
    std::atomic<bool> connected{false};
    std::mutex mutex;
    std::vector<std::shared_ptr<google::protobuf::Message>> messages;

    void OnConnected() override { connected = true; }
    void OnMessage(const google::protobuf::Message& message) override {
        std::shared_ptr<google::protobuf::Message> copy(message.New());
        copy->CopyFrom(message);
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(copy);
    }
    void OnError(int) override {}
};

BusinessPeer::BusinessPeer() : m_link(new Link) {}

BusinessPeer::~BusinessPeer() { m_link->client.Shutdown(); }

std::shared_ptr<google::protobuf::Message> BusinessPeer::take(const std::string& typeName, int timeoutMs) {
    std::shared_ptr<google::protobuf::Message> found;
    // A message that does not come leaves `found` empty.
    (void)QTest::qWaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(m_link->mutex);
            auto& messages = m_link->messages;
            for (auto it = messages.begin(); it != messages.end(); ++it)
                if ((*it)->GetTypeName() == typeName) {
                    found = *it;
                    messages.erase(it);
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

QString SignIn(qint64 userId, const QString& account, const QString& password) {
    LoginVerifyResult checked;
    CUserDataCenterInterface::GetInstance()->LoginVerify(account.toStdString(), PasswordDigest(password),
                                                         &checked);
    if (!checked.ok || checked.userId != userId) return {};
    const QString token = QString::fromStdString(checked.token);
    RememberSignIn(QString::number(userId), token);
    return token;
}

QString SeedUserToken(const QString& userId, const QJsonObject& seed) {
    const QString held = SignedInToken(userId);
    return held.isEmpty() ? SignInSeedUser(userId, seed) : held;
}

QString SignInSeedUser(const QString& userId, const QJsonObject& seed) {
    for (const QJsonValue& value : seed.value("accounts").toArray()) {
        const QJsonObject account = value.toObject();
        if (QString::number(account.value("userId").toVariant().toLongLong()) == userId)
            return SignIn(userId.toLongLong(), account.value("account").toString(),
                          account.value("password").toString());
    }
    return {};
}

bool BusinessPeer::login(qint64 userId, const QString& account, const QString& password) {
    m_token = SignIn(userId, account, password);
    return !m_token.isEmpty() && loginWith(userId, account, m_token) == 1;
}

int BusinessPeer::loginWith(qint64 userId, const QString& account, const QString& token) {
    m_userId = userId;
    if (!m_link->connected) {
        m_link->client.SetSignature(SvrClient::NewSignature().c_str());
        m_link->client.SetHandler(m_link.get());
        const ServiceConfig& config = ServiceConfig::Instance();
        if (!m_link->client.AsyncConnect(config.Value("BusinessHost").toStdString(),
                                         config.IntValue("BusinessPort")) ||
            !QTest::qWaitFor([this] { return m_link->connected.load(); }, 5000))
            return -1;
    }
    char signature[SvrClient::kSignatureLength + 1] = {};
    m_link->client.GetSignature(signature);
    LoginRequestMsgV2 login;
    login.set_user_unique_key(signature, SvrClient::kSignatureLength);
    login.set_account(account.toStdString());
    login.set_userid(userId);
    login.set_login_type(0);
    login.set_client_version("1.0.1");
    login.set_token(token.toStdString());
    if (!m_link->client.Send(login)) return -1;
    auto reply = next<VerifyResponseMsgV2>();
    return reply ? reply->result() : -1;
}

bool BusinessPeer::setHandRaising(int classId, bool open) {
    ClassFunctionFlagV2Request request;
    request.set_classid(classId);
    request.set_classrowofwheat(open ? 1 : 0);
    if (!m_link->client.Send(request)) return false;
    auto reply = next<ClassFunctionFlagV2Response>();
    return reply && reply->result() == 1;
}

bool BusinessPeer::raiseHand(int classId, qint64 teacherId) {
    ClassStudentOnWheatRequest request;
    request.set_classid(classId);
    request.set_userid(m_userId);
    request.set_teacherid(teacherId);
    request.set_nickname("x");
    if (!m_link->client.Send(request)) return false;
    auto reply = next<ClassStudentOnWheatResponse>();
    return reply && reply->result() == 1;
}

bool BusinessPeer::send(const google::protobuf::Message& request) { return m_link->client.Send(request); }

bool BusinessPeer::setLesson(int classId, int status) {
    StartLessonRequest request;
    request.set_classid(classId);
    request.set_status(status);
    request.set_cdn_type(1);
    request.set_teacherid(m_userId);
    if (!m_link->client.Send(request)) return false;
    auto reply = next<StartLessonResponse>();
    return reply && reply->result() == 1;
}
