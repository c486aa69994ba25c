/*
 * Runs the local services, signs the process in as one seed user, and drives class windows beside
 * a second, bare chat client. startSession builds these layers from the services upward and
 * endSession takes them down from the windows, so each layer still has what it depends on while it
 * closes. Waiting is done with QTest::qWaitFor, which keeps the event loop turning so that socket
 * data, queued signals and window events arrive meanwhile. The configuration loaded by
 * Services::start is shared through ServiceConfig::Instance(), where ImPeer also finds its server.
 */
#include "classroomtestkit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QPointer>
#include <QPushButton>
#include <QUuid>

#include <atomic>

#include "businesshandlers.h"
#include "businesspeer.h"
#include "classhallform.h"
#include "chatroommodule.h"
#include "clientmodule.h"
#include "imloginstate.h"
#include "log.h"
#include "logininfo.h"
#include "serviceconfig.h"
#include "usermodule.h"
#include "userself.h"

#include <google/protobuf/message.h>

#include <QApplication>

#include "Agreement.pb.h"
#include "basetipwidget.h"

namespace ClassroomTestKit {

bool Services::start(const QString& iniPath, QString* error) {
    if (!m_host.start(DevServicesHost::defaultSeed(), {"business", "im", "usercentre"}, error)) return false;
    if (!m_host.writeServiceIni(iniPath)) {
        if (error) *error = "cannot write " + iniPath;
        return false;
    }
    // ImPeer::login takes its host, port and app key from this same instance, so a peer can only
    // log in after start has succeeded.
    ServiceConfig::Instance().LoadFrom(iniPath);
    return true;
}

void Services::stop() { m_host.stop(); }

BusinessServer* Services::business() const {
    return qobject_cast<BusinessServer*>(m_host.service("business"));
}

bool Login(qint64 userId, const QString& account, const QString& nick, const QString& avatar) {
    // The token is fetched first; when it is empty, UserSelf is left untouched.
    const QString token = SignInSeedUser(QString::number(userId), DevServicesHost::defaultSeed());
    if (token.isEmpty()) return false;
    UserSelf* self = UserSelf::Instance();
    self->token = token;
    self->userId = userId;
    self->userIdText = QString::number(userId);
    self->account = account;
    self->nick = nick;
    self->icon = avatar;
    self->clientVersion = "1.0.1";

    // Both connections end with this local object, so a later signal cannot write to the two flags
    // after the function has returned.
    QObject context;
    std::atomic<bool> connected{false}, loggedIn{false};
    // The emitting thread blocks until the lambda has run in this one, which happens while
    // qWaitFor processes events. The signal must therefore come from another thread; emitted from
    // this one it would deadlock.
    QObject::connect(
        self, &UserSelf::signal_SvrConnectSucc, &context, [&] { connected = true; },
        Qt::BlockingQueuedConnection);
    QObject::connect(
        self, &UserSelf::signal_LoginSucc, &context, [&] { loggedIn = true; }, Qt::BlockingQueuedConnection);
    if (!self->StartConnectSvr() || !QTest::qWaitFor([&] { return connected.load(); }, 10000)) return false;
    if (!self->SendLoginRequest(LoginInfo()) || !QTest::qWaitFor([&] { return loggedIn.load(); }, 10000))
        return false;

    ClientModule::Init();
    if (!ChatRoomModule::Init()) return false;
    UserModule::Init();
    ClientModule::Login(self->userIdText.toStdString(), self->token.toStdString());
    // The IM login result is polled from the shared status, so true means all three steps
    // finished, each wait having its own 10 s limit.
    return QTest::qWaitFor([] { return g_pIMLoginState->status.load() == kIMLoginStatusLoggedIn; }, 10000);
}

void Logout() {
    // ClientModule is initialised first in Login and so is cleaned up last here, after the chat
    // room and user modules.
    ChatRoomModule::Cleanup();
    UserModule::Cleanup();
    ClientModule::Cleanup();
    UserSelf::Shutdown();
}

zq_mainform::ClassItemInfo Card(int classId, qint64 room, int power, const QString& course,
                                const QString& name) {
    zq_mainform::ClassItemInfo card;
    card.ClassID = classId;
    card.ChatRoomId = room;
    card.power = power;
    card.CourseName = course;
    card.ClassName = name;
    return card;
}

zq_mainform::ClassItemInfo Class501(int power) {
    return Card(kClass, kRoom, power, QString::fromUtf8("分数的加减"), QString::fromUtf8("三年级数学"));
}

zq_mainform::ClassItemInfo Class701(int power) {
    return Card(kPublicClass, kPublicRoom, power, QString::fromUtf8("趣味编程入门"), "1");
}

// ---- BusinessLog ------------------------------------------------------------------------------------------

void BusinessLog::watch(const QStringList& types) {
    for (const QString& type : types) answer(type, BusinessHandlers::find(type.toStdString()));
}

void BusinessLog::answer(const QString& type, Reply reply) {
    // The handler holds a bare `this`, so the log must outlive the server's use of it. endSession
    // keeps to this by stopping the services while m_log still exists.
    m_server->setHandler(type, [this, reply](BusinessServer& server, BusinessConnection& connection,
                                             const google::protobuf::Message& message) {
        {
            // The lock covers the append alone and is released before the reply runs. A reply may
            // then call lines() or clear(), which would deadlock on this non-recursive mutex
            // otherwise.
            QMutexLocker lock(&m_mutex);
            m_lines << QString::fromStdString(message.GetTypeName() + " " + message.ShortDebugString());
        }
        if (reply) reply(server, connection, message);
    });
}

QStringList BusinessLog::lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList BusinessLog::lines(const QString& type) const {
    QStringList out;
    // The added space makes the whole type name match: "Foo" finds "Foo id: 1" but not "FooBar id:
    // 1". The loop walks a copy, so the server can go on recording.
    for (const QString& line : lines())
        if (line.startsWith(type + " ")) out << line;
    return out;
}

void BusinessLog::clear() {
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

// ---- ImPeer -----------------------------------------------------------------------------------------------

ImPeer::ImPeer() {
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { readLines(); });
}

// The socket is the first member and so is destroyed last; closing it here stops reads while the
// buffer and reply map that readLines fills still exist.
ImPeer::~ImPeer() { m_socket.abort(); }

void ImPeer::readLines() {
    m_buffer += m_socket.readAll();
    int end;
    // One read may hold several lines or part of one. After `{"id":1}\n{"pu` the first line is
    // handled and `{"pu` stays in the buffer for the next read.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        // Text that does not parse becomes an empty object and is filed under id 0, which no
        // request waits for because ids start at 1.
        const QJsonObject line = QJsonDocument::fromJson(m_buffer.left(end)).object();
        m_buffer.remove(0, end + 1);
        if (line.contains("push"))
            m_pushes << line;
        else
            m_replies.insert(qint64(line.value("id").toDouble()), line);
    }
}

bool ImPeer::login(const QString& account) {
    const ServiceConfig& config = ServiceConfig::Instance();
    m_socket.connectToHost(config.Value("ImHost"), quint16(config.IntValue("ImPort")));
    if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return false;
    return request("login", QJsonObject{{"app_key", config.Value("ImAppKey")},
                                        {"account", account},
                                        {"password", SeedUserToken(account, DevServicesHost::defaultSeed())},
                                        {"client_type", 1}}) == 200;
}

// Sends one JSON line and waits up to 5 s for readLines to file the reply with the same id, so
// replies may come in any order. On a timeout `data` is left as it was; a reply without a code
// gives 0.
int ImPeer::request(const QString& name, const QJsonObject& args, QJsonObject* data) {
    const qint64 id = m_nextId++;
    const QJsonObject line{{"id", id}, {"req", name}, {"args", args}};
    m_socket.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
    if (!QTest::qWaitFor([&] { return m_replies.contains(id); }, 5000)) return -1;
    const QJsonObject reply = m_replies.take(id);
    if (data) *data = reply.value("data").toObject();
    return reply.value("code").toInt();
}

// Entry takes two requests: the token from the first reply is passed on in the second.
bool ImPeer::enterRoom(qint64 room, const QString& nick, const QString& avatar, const QString& notifyExt) {
    QJsonObject token;
    if (request("chatroom_request_token", QJsonObject{{"room_id", room}}, &token) != 200) return false;
    QJsonObject args{{"room_id", room}, {"token", token.value("token").toString()}, {"nick", nick}};
    if (!avatar.isEmpty()) args.insert("avatar", avatar);
    if (!notifyExt.isEmpty()) args.insert("notify_ext", notifyExt);
    return request("chatroom_enter", args) == 200;
}

bool ImPeer::sendControl(qint64 room, const QString& attach, const QString& ext) {
    const QJsonObject msg{{"msg_type", 100},
                          {"msg_attach", attach},
                          {"ext", ext},
                          {"client_msg_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    return request("chatroom_send_msg", QJsonObject{{"room_id", room}, {"msg", msg}}) == 200;
}

bool ImPeer::kick(qint64 room, const QString& account) {
    return request("chatroom_kick", QJsonObject{{"room_id", room}, {"account", account}}) == 200;
}

// Does not wait and does not consume: pushes pile up for the peer's lifetime, so a second call
// returns the earlier ones again.
QList<QJsonObject> ImPeer::pushes(const QString& name) {
    QList<QJsonObject> out;
    for (const QJsonObject& push : m_pushes)
        if (push.value("push").toString() == name) out << push.value("data").toObject();
    return out;
}

bool ClassroomSuite::startServices(const QString& iniPath, QString* error) {
    return m_services.start(iniPath, error);
}

bool ClassroomSuite::startSession(qint64 userId, const QString& account, const QString& nick, QString* error,
                                  const QString& avatar) {
    // The directory comes first because service.ini is written inside it.
    m_work.reset(new TempWorkDir);
    if (!startServices(m_work->file("service.ini"), error)) return false;
    m_business = m_services.business();
    if (!LogInit(LOG_DEBUG, 0, nullptr, nullptr)) {
        *error = "log init failed";
        return false;
    }
    if (!Login(userId, account, nick, avatar)) {
        *error = "login failed";
        return false;
    }
    // Nothing is recorded until a test calls watch or answer on this log.
    m_log.reset(new BusinessLog(m_business));
    m_launcher.reset(new ClassHallLauncher(nullptr));
    return true;
}

void ClassroomSuite::endSession() {
    m_launcher.reset();
    // Lets events queued by closing the launcher run while the links are still up.
    QTest::qWait(50);
    Logout();
    m_services.stop();
}

ClassHallForm* ClassroomSuite::open(const zq_mainform::ClassItemInfo& card) {
    m_launcher->slot_OnJoinMyClass(card);
    return m_launcher->classHall();
}

ClassHallForm* ClassroomSuite::enter(const zq_mainform::ClassItemInfo& card) {
    ClassHallForm* window = open(card);
    // A timeout gives null too, but the window is not closed and stays with the launcher.
    return window && entered(window) ? window : nullptr;
}

bool ClassroomSuite::entered(ClassHallForm* window) {
    return QTest::qWaitFor(
        [&] { return window->linkState() == 3 && window->isInChatRoom() && window->stateSettled(); }, 10000);
}

bool ClassroomSuite::closeWindow(ClassHallForm* window) {
    // The guard turns null when the window is destroyed, not merely hidden, so after true the
    // caller's own pointer dangles.
    QPointer<ClassHallForm> guard(window);
    QTest::mouseClick(child<QPushButton>(window, "pushButton_close"), Qt::LeftButton);
    return QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
}

}  // namespace ClassroomTestKit
