// The local business server's transport, driven by raw sockets.
#include <QTest>

#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>

#include <atomic>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "Agreement.pb.h"
#include "businessconnection.h"
#include "businessframe.h"
#include "business_state.h"
#include "businesshandlers.h"
#include "businessserver.h"
#include "devserviceshost.h"
#include "log.h"
#include "refusallog.h"
#include "steadyclock.h"
#include "testlog.h"
#include "usercentre.h"

namespace {
// A handler from a file of its own, as the request handlers register theirs.
void OnUserDataUpdate(BusinessServer& server, BusinessConnection& connection,
                      const UserDataUpdateRequest& request) {
    UserDataUpataResponse response;
    response.set_result(1);
    response.set_name(request.account());
    server.reply(connection, response);
}
KV_REGISTER_BUSINESS_HANDLER(UserDataUpdateRequest, OnUserDataUpdate);

// One client connection written by hand.
class RawClient {
public:
    explicit RawClient(QByteArray signature) : m_signature(std::move(signature)) {}

    bool Connect(quint16 port, bool withSignature = true) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(5000)) return false;
        if (withSignature) Write(BusinessFrame::signaturePacket(m_signature));
        return true;
    }
    void Write(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(5000);
    }
    void Send(const google::protobuf::Message& message) {
        Write(BusinessFrame::encode(m_signature, message));
    }

    // The next frame (checked against this client's signature), or null when none comes in time.
    std::shared_ptr<google::protobuf::Message> Next(int timeoutMs = 5000) {
        for (;;) {
            if (m_buffer.size() >= 4) {
                const int length = int(BusinessFrame::bigEndian(m_buffer.constData()));
                if (m_buffer.size() >= 4 + length) {
                    const QByteArray body = m_buffer.mid(4, length);
                    m_buffer.remove(0, 4 + length);
                    QString why;
                    auto message = BusinessFrame::decode(body, m_signature, &why);
                    if (!message) qWarning() << "client refused a frame:" << why;
                    return message;
                }
            }
            if (!m_socket.waitForReadyRead(timeoutMs)) return nullptr;
            m_buffer += m_socket.readAll();
        }
    }
    bool WaitClosed(int timeoutMs = 5000) {
        if (m_socket.state() == QAbstractSocket::UnconnectedState) return true;
        return m_socket.waitForDisconnected(timeoutMs);
    }
    QTcpSocket& Socket() { return m_socket; }

private:
    QByteArray m_signature;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

HeartBeatRequest Beat(qint64 user) {
    HeartBeatRequest beat;
    beat.add_classid(501);
    beat.set_userid(user);
    beat.set_dbkey(-1);
    return beat;
}

void EchoBeat(BusinessServer& server, BusinessConnection& connection,
              const google::protobuf::Message& message) {
    HeartBeatResponse response;
    response.set_userid(static_cast<const HeartBeatRequest&>(message).userid());
    server.reply(connection, response);
}

qint64 UserOf(const std::shared_ptr<google::protobuf::Message>& message) {
    auto beat = std::dynamic_pointer_cast<HeartBeatResponse>(message);
    return beat ? beat->userid() : -1;
}

// Seed accounts.
constexpr qint64 kTeacher = 10001;
constexpr qint64 kStudent = 10002;

LoginRequestMsgV2 Login(const QByteArray& signature, const std::string& account, qint64 user,
                        const QByteArray& token, int type = 0) {
    LoginRequestMsgV2 login;
    login.set_user_unique_key(signature.toStdString());
    login.set_account(account);
    login.set_userid(user);
    login.set_login_type(type);
    login.set_client_version("1.0.1");
    login.set_token(token.toStdString());
    return login;
}

// The user enters class 501 (status 1) or leaves it (0).
EnterLessonV2Request Enter(qint64 user, int status) {
    EnterLessonV2Request enter;
    enter.set_classid(501);
    enter.set_userid(user);
    enter.set_dbkey(-1);
    enter.set_handle_status(status);
    return enter;
}

// A request only a logged-in session gets answered with 1.
UserClassDataFetchByPageRequest ClassPage(qint64 user) {
    UserClassDataFetchByPageRequest page;
    page.set_userid(user);
    page.set_pageindex(0);
    page.set_pagesize(16);
    return page;
}

// The user centre's password check, as the client makes it before its business login (with the device
// proof of an earlier check, when given): its reply.
QJsonObject CheckReply(quint16 port, const QByteArray& account, const QByteArray& password,
                       const QByteArray& device = {}) {
    const QByteArray digest =
        QCryptographicHash::hash(password, QCryptographicHash::Md5).toBase64(QByteArray::OmitTrailingEquals);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(
        "GET /vodrin/api/userLogin/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
        ".htmls?account=" + account.toPercentEncoding() + "&passwd=" + digest.toPercentEncoding() +
        (device.isEmpty() ? QByteArray() : "&device=" + device.toPercentEncoding()) + " HTTP/1.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000)) reply += socket.readAll();
    reply += socket.readAll();
    return QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
}

// The same check: the token of the sign-in it opened, empty when refused.
QByteArray CheckPassword(quint16 port, const QByteArray& account, const QByteArray& password) {
    return CheckReply(port, account, password).value("token").toString().toLatin1();
}

// A file's bytes, empty when it cannot be read.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The result of a login or of a class page; -1 for anything else or nothing.
int ResultOf(const std::shared_ptr<google::protobuf::Message>& message) {
    if (auto verify = std::dynamic_pointer_cast<VerifyResponseMsgV2>(message)) return verify->result();
    if (auto page = std::dynamic_pointer_cast<UserDataResponseMsgV2>(message)) return page->code_result();
    return -1;
}
}  // namespace

class TestBusinessServer : public QObject {
    Q_OBJECT
    std::unique_ptr<DevServicesHost> m_host;
    BusinessServer* m_server = nullptr;
    UserCentre* m_centre = nullptr;
    std::atomic<qint64> m_now{0};  // the services' clock, moved by the tests that need it

    void Start(QJsonObject seed = DevServicesHost::defaultSeed()) {
        m_host = std::make_unique<DevServicesHost>();
        QString error;
        QVERIFY2(m_host->start(seed, {"business", "usercentre"}, &error), qPrintable(error));
        m_server = qobject_cast<BusinessServer*>(m_host->service("business"));
        m_centre = qobject_cast<UserCentre*>(m_host->service("usercentre"));
        QVERIFY(m_server && m_centre);
        m_server->setHandler("HeartBeatRequest", EchoBeat);
        // Continues the steady clock the services stamped their restored sessions with while starting.
        m_now = SteadyMs();
        m_server->setClock([this] { return m_now.load(); });
    }

    // A sign-in of a seed account at the user centre: its token (most seed passwords are the account's
    // name and "123").
    QByteArray SignIn(const QByteArray& account, const QByteArray& password = QByteArray()) {
        return CheckPassword(m_centre->port(), account, password.isEmpty() ? account + "123" : password);
    }
    // Connects and logs in as a seed account, signed in first; false when refused. `token` gets the token.
    bool LogIn(RawClient& client, const QByteArray& signature, const char* account, qint64 user,
               const QByteArray& password = QByteArray(), QByteArray* token = nullptr) {
        if (!client.Connect(m_server->port())) return false;
        const QByteArray proof = SignIn(account, password);
        if (token) *token = proof;
        client.Send(Login(signature, account, user, proof));
        return ResultOf(client.Next()) == 1;
    }
    // The class page of the user on a new connection of that signature, closed again: 1 when it resumed
    // a session of the user.
    int PageOnNewConnection(const QByteArray& signature, qint64 user) {
        RawClient client(signature);
        if (!client.Connect(m_server->port())) return -1;
        client.Send(ClassPage(user));
        return ResultOf(client.Next());
    }
    // A heartbeat on a new connection with the server's own handler: "beat" answered, "refused <code>" as a
    // login refusal, "none" when the connection closed without an answer.
    QString BeatOnNewConnection(const QByteArray& signature, qint64 user) {
        m_server->setHandler("HeartBeatRequest", BusinessHandlers::find("HeartBeatRequest"));
        RawClient client(signature);
        if (!client.Connect(m_server->port())) return "no connection";
        client.Send(Beat(user));
        const auto answer = client.Next();
        if (std::dynamic_pointer_cast<HeartBeatResponse>(answer)) return "beat";
        if (auto refusal = std::dynamic_pointer_cast<VerifyResponseMsgV2>(answer))
            return QString("refused %1").arg(refusal->error_des());
        return answer ? QString::fromStdString(answer->GetTypeName()) : "none";
    }
    int OpenConnections() const {
        int open = 0;
        for (const auto& info : m_server->connections()) open += info.open ? 1 : 0;
        return open;
    }
    QString ProtocolError(int connection) const {
        for (const auto& info : m_server->connections())
            if (info.id == connection) return info.protocolError;
        return "no connection " + QString::number(connection);
    }

private slots:
    void initTestCase() { QVERIFY(LogInit(0, 0, nullptr, nullptr)); }
    void init() { Start(); }
    void cleanup() { m_host.reset(); }

    void serviceIniAndPortFromSeed() {
        const auto keys = m_server->serviceIni();
        QCOMPARE(keys.value("BusinessHost"), QString("127.0.0.1"));
        QCOMPARE(keys.value("BusinessPort").toInt(), int(m_server->port()));
        QVERIFY(m_server->port() != 0);

        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 free = probe.serverPort();
        probe.close();
        QJsonObject seed = DevServicesHost::defaultSeed();
        seed["ports"] = QJsonObject{{"business", int(free)}};
        Start(seed);
        QCOMPARE(m_server->port(), free);
    }

    // Each connection's replies carry that connection's own signature.
    void severalConnectionsEachWithItsSignature() {
        RawClient a(QByteArray(32, 'a')), b(QByteArray(32, 'b'));
        QVERIFY(a.Connect(m_server->port()));
        QVERIFY(b.Connect(m_server->port()));
        b.Send(Beat(2));
        a.Send(Beat(1));
        QCOMPARE(UserOf(b.Next()), 2);
        QCOMPARE(UserOf(a.Next()), 1);
        QTRY_COMPARE(m_server->connections().size(), 2);
    }

    void frameBeforeSignatureDropsConnection() {
        RawClient raw(QByteArray(32, 's'));
        QVERIFY(raw.Connect(m_server->port(), false));
        raw.Send(Beat(1));
        QVERIFY(raw.WaitClosed());
        QTRY_COMPARE(m_server->connections().size(), 1);
        QTRY_COMPARE(m_server->connections().value(0).protocolError, QString("no signature packet first"));
        QVERIFY(m_server->receivedFrames().isEmpty());
    }

    void malformedFramesRefused_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("reason");
        const QByteArray sig(32, 's');
        HeartBeatRequest incomplete;
        incomplete.add_classid(1);
        const std::string good = Beat(1).SerializeAsString();
        const QByteArray payload(good.data(), int(good.size()));
        QTest::newRow("checksum") << BusinessFrame::encodeRaw(sig, "HeartBeatRequest", payload, 1)
                                  << "checksum not zero";
        QTest::newRow("signature") << BusinessFrame::encodeRaw(QByteArray(32, 'x'), "HeartBeatRequest",
                                                               payload)
                                   << "foreign signature";
        QTest::newRow("unknown name")
            << BusinessFrame::encodeRaw(sig, "HeartbeatRequest", payload) << "unknown message type";
        QTest::newRow("required missing")
            << BusinessFrame::encode(sig, incomplete) << "required field missing";
        QTest::newRow("truncated") << BusinessFrame::encodeRaw(sig, "HeartBeatRequest", payload.left(2))
                                   << "malformed payload";
        QByteArray shortBody = BusinessFrame::encodeRaw(sig, "H", QByteArray());
        QTest::newRow("too short") << shortBody << "body too short";
    }
    // A refused frame is recorded and skipped; the connection goes on with the next one.
    void malformedFramesRefused() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, reason);
        RawClient raw(QByteArray(32, 's'));
        QVERIFY(raw.Connect(m_server->port()));
        raw.Write(frame);
        raw.Send(Beat(7));
        QCOMPARE(UserOf(raw.Next()), 7);
        const auto frames = m_server->receivedFrames();
        QCOMPARE(frames.size(), 2);
        QVERIFY(!frames[0].accepted);
        QCOMPARE(frames[0].reason, reason);
        QVERIFY(frames[1].accepted);
    }

    void lengthOutOfRangeClosesConnection_data() {
        QTest::addColumn<quint32>("length");
        QTest::newRow("zero") << 0u;
        QTest::newRow("negative") << 0xFFFFFFF0u;
        QTest::newRow("huge") << quint32(BusinessFrame::kMaxBodyLength + 1);
    }
    void lengthOutOfRangeClosesConnection() {
        QFETCH(quint32, length);
        RawClient raw(QByteArray(32, 's'));
        QVERIFY(raw.Connect(m_server->port()));
        QByteArray field(4, '\0');
        BusinessFrame::putBigEndian(field.data(), length);
        raw.Write(field);
        QVERIFY(raw.WaitClosed());
        QTRY_VERIFY(m_server->connections().value(0).protocolError.contains("out of range"));
    }

    // A reply lacking a required field is never sent; a complete one follows it.
    void incompleteReplyNotSent() {
        m_server->setHandler("HeartBeatRequest", [](BusinessServer& server, BusinessConnection& connection,
                                                    const google::protobuf::Message& message) {
            const qint64 user = static_cast<const HeartBeatRequest&>(message).userid();
            HeartBeatResponse response;
            ClassStatusMsg* status = response.add_classstatuslist();
            status->set_classid(1);  // OnlineNum and status missing
            if (user == 2) status->set_onlinenum(1), status->set_status(1);
            response.set_userid(user);
            server.reply(connection, response);
        });
        RawClient raw(QByteArray(32, 's'));
        QVERIFY(raw.Connect(m_server->port()));
        raw.Send(Beat(1));
        raw.Send(Beat(2));
        QCOMPARE(UserOf(raw.Next()), 2);
    }

    void dropAndDelayReplies() {
        RawClient raw(QByteArray(32, 's'));
        QVERIFY(raw.Connect(m_server->port()));
        m_server->setDropReplies(1);
        raw.Send(Beat(1));
        raw.Send(Beat(2));
        QCOMPARE(UserOf(raw.Next()), 2);

        m_server->setReplyDelay(50);
        raw.Send(Beat(3));
        QCOMPARE(UserOf(raw.Next()), 3);

        // A connection that goes away while its reply waits is no trouble.
        m_server->setReplyDelay(100);
        raw.Send(Beat(4));
        raw.Socket().abort();
        QTest::qWait(200);
        RawClient next(QByteArray(32, 'n'));
        m_server->setReplyDelay(0);
        QVERIFY(next.Connect(m_server->port()));
        next.Send(Beat(5));
        QCOMPARE(UserOf(next.Next()), 5);
    }

    void registeredAndOverriddenHandlers() {
        RawClient raw(QByteArray(32, 's'));
        QVERIFY(raw.Connect(m_server->port()));
        UserDataUpdateRequest request;
        request.set_account("teacher");
        request.set_pswd("x");
        raw.Send(request);
        auto reply = std::dynamic_pointer_cast<UserDataUpataResponse>(raw.Next());
        QVERIFY(reply);
        QCOMPARE(reply->name(), std::string("teacher"));

        m_server->setHandler(
            "UserDataUpdateRequest",
            [](BusinessServer& server, BusinessConnection& connection, const google::protobuf::Message&) {
                UserDataUpataResponse response;
                response.set_result(0);
                server.reply(connection, response);
            });
        raw.Send(request);
        reply = std::dynamic_pointer_cast<UserDataUpataResponse>(raw.Next());
        QVERIFY(reply);
        QCOMPARE(reply->result(), 0);

        // No handler: accepted and left unanswered.
        RegistNeteaseRequest unhandled;
        unhandled.set_userid(1);
        unhandled.set_nickname("n");
        raw.Send(unhandled);
        QVERIFY(!raw.Next(200));
        QVERIFY(m_server->receivedFrames().last().accepted);
    }

    void corruptFramesReachTheClient() {
        RawClient raw(QByteArray(32, 's'));
        QVERIFY(raw.Connect(m_server->port()));
        QTRY_COMPARE(m_server->connections().value(0).signature, QByteArray(32, 's'));
        for (auto kind :
             {BusinessServer::Corruption::BadChecksum, BusinessServer::Corruption::ForeignSignature,
              BusinessServer::Corruption::MissingRequiredField, BusinessServer::Corruption::UnknownName})
            m_server->sendCorrupt(kind);
        QVERIFY(m_server->sendMessage(Beat(9)));
        for (int i = 0; i < 4; ++i) QVERIFY(!raw.Next());
        auto beat = std::dynamic_pointer_cast<HeartBeatRequest>(raw.Next());
        QVERIFY(beat);
        QCOMPARE(beat->userid(), 9);
    }

    // The server drops a logged-in client; its reconnect opens with the same signature and carries on
    // without a login. Another signature still needs one.
    void reconnectResumesSession() {
        const QByteArray signature(32, 'r');
        RawClient first(signature);
        QVERIFY(LogIn(first, signature, "student", kStudent));
        m_server->closeConnections();
        QVERIFY(first.WaitClosed());

        QCOMPARE(PageOnNewConnection(signature, kStudent), 1);
        QCOMPARE(PageOnNewConnection(QByteArray(32, 'x'), kStudent), 0);
    }

    // A connection opening with the signature of a session takes it over (a client back from a blip the
    // server did not notice); the older connection is closed rather than left without answers.
    void resumeClosesOlderConnection() {
        const QByteArray signature(32, 'a');
        RawClient older(signature), newer(signature), elsewhere(QByteArray(32, 'b'));
        QVERIFY(LogIn(older, signature, "teacher", kTeacher));
        QVERIFY(newer.Connect(m_server->port()));
        QVERIFY(older.WaitClosed());
        QTRY_COMPARE(ProtocolError(1), QString("session resumed on connection 2"));
        newer.Send(ClassPage(kTeacher));
        QCOMPARE(ResultOf(newer.Next()), 1);

        // A second login of the account elsewhere: the notice goes to the connection that has the session.
        QVERIFY(LogIn(elsewhere, QByteArray(32, 'b'), "teacher", kTeacher));
        QVERIFY(std::dynamic_pointer_cast<LoginOfflineNotifyResponseMsg>(newer.Next()));
    }

    // A member reconnecting with its session's identifier over and over writes a bounded number of lines,
    // then one with the count of the rest; another member's reconnect meanwhile is logged all the same.
    void reconnectStormIsLoggedAtABoundedRate() {
        const QByteArray student(32, 's'), teacher(32, 't');
        RawClient first(student), other(teacher);
        QVERIFY(LogIn(first, student, "student", kStudent));
        QVERIFY(LogIn(other, teacher, "teacher", kTeacher));
        const QString kind = "business: session resumed";
        const QString ofStudent = "user " + QString::number(kStudent);
        const QString ofTeacher = "user " + QString::number(kTeacher);
        auto lines = [&](const QString& of) { return LogLinesWith(kind).filter(of).size(); };
        const int before = lines(ofStudent), teacherBefore = lines(ofTeacher);
        const int counted = LogLinesWith(kind).filter("more lines in 10 s").size();
        for (int i = 0; i < 300; ++i) QCOMPARE(PageOnNewConnection(student, kStudent), 1);
        QCOMPARE(PageOnNewConnection(teacher, kTeacher), 1);
        QTRY_COMPARE(lines(ofTeacher), teacherBefore + 1);
        QCOMPARE(lines(ofStudent) - before, RefusalLog::kLinesPerInterval);
        m_now += RefusalLog::kIntervalMs;
        QCOMPARE(PageOnNewConnection(student, kStudent), 1);
        QTRY_COMPARE(LogLinesWith(kind).filter("more lines in 10 s").size(), counted + 1);
    }

    // A session outlives its connection by two minutes, for the client's reconnect; then it has ended, and
    // a client heartbeating on it is told so with a login refusal it can act on.
    void sessionEndsTwoMinutesAfterItsConnection() {
        const QByteArray signature(32, 'g');
        {
            RawClient first(signature);
            QVERIFY(LogIn(first, signature, "student", kStudent));
        }
        // Each resume within two minutes of the last connection's end finds the session.
        for (int i = 0; i < 2; ++i) {
            QTRY_COMPARE(OpenConnections(), 0);
            m_now += BusinessState::kSessionGoneMs - 1;
            QCOMPARE(PageOnNewConnection(signature, kStudent), 1);
        }
        QTRY_COMPARE(OpenConnections(), 0);
        m_now += BusinessState::kSessionGoneMs - 1;
        QCOMPARE(BeatOnNewConnection(signature, kStudent), QString("beat"));
        QTRY_COMPARE(OpenConnections(), 0);
        m_now += BusinessState::kSessionGoneMs;
        QCOMPARE(PageOnNewConnection(signature, kStudent), 0);
        QCOMPARE(BeatOnNewConnection(signature, kStudent), QString("refused 10014"));
    }

    // A restart on the same configuration folder: the host keeps what the clients hold in its file (for the
    // owner alone, written again while it runs, and at stop), and the next host, started from it, lets them
    // carry on: the session resumes on its signature, the lesson still runs, the device proof is still
    // taken, and the token still holds. Started without it, none of that holds.
    void restartKeepsWhatClientsHold_data() {
        QTest::addColumn<bool>("kept");
        QTest::newRow("from the kept state") << true;
        QTest::newRow("without it") << false;
    }
    void restartKeepsWhatClientsHold() {
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath("kelvora-services.kept");
        QVERIFY(m_host->keepIn(path, QJsonObject{{"BusinessPort", "9000"}}));

        const QByteArray signature(32, 'k');
        QByteArray token;
        RawClient teacher(signature);
        QVERIFY(LogIn(teacher, signature, "teacher", kTeacher, QByteArray(), &token));
        StartLessonRequest lesson;
        lesson.set_classid(501);
        lesson.set_status(1);
        lesson.set_cdn_type(1);
        lesson.set_teacherid(kTeacher);
        teacher.Send(lesson);
        auto started = std::dynamic_pointer_cast<StartLessonResponse>(teacher.Next());
        QVERIFY(started && started->result() == 1);
        const QByteArray device =
            CheckReply(m_centre->port(), "student", "student123").value("device").toString().toLatin1();
        QVERIFY(!device.isEmpty());
        // Written while the services run, not only when they stop.
        QTRY_VERIFY(FileBytes(path).contains(token) && FileBytes(path).contains("\"10002\""));

        m_host.reset();
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        // No file written aside is left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"kelvora-services.kept"});
        const QJsonObject file = QJsonDocument::fromJson(FileBytes(path)).object();
        QCOMPARE(file.value("BusinessPort").toString(), QString("9000"));
        QJsonObject seed = DevServicesHost::defaultSeed();
        if (kept) seed["kept"] = file.value("state");
        Start(seed);

        RawClient back(signature);
        QVERIFY(back.Connect(m_server->port()));
        back.Send(Enter(kTeacher, 1));
        auto entered = std::dynamic_pointer_cast<EnterLessonV2Response>(back.Next());
        QVERIFY(entered);
        QCOMPARE(entered->result(), kept ? 1 : 0);
        QCOMPARE(entered->classstatus(), kept ? 1 : 0);
        const QJsonObject again = CheckReply(m_centre->port(), "student", "student123", device);
        QCOMPARE(again.value("device").toString().toLatin1() == device, kept);
        RawClient elsewhere(QByteArray(32, 'e'));
        QVERIFY(elsewhere.Connect(m_server->port()));
        elsewhere.Send(Login(QByteArray(32, 'e'), "teacher", kTeacher, token));
        QCOMPARE(ResultOf(elsewhere.Next()), kept ? 1 : 2);
    }

    // A change a client is answered is in the kept file by the time the answer arrives: a crash right after
    // it (the file as it was then) loses nothing. Closing hand-raising a moment before a crash was lost.
    void aChangeIsKeptBeforeItIsAnswered_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("rowOfWheat");
        QTest::addColumn<int>("funcStatus");
        QTest::addColumn<int>("queued");
        QTest::newRow("hand-raising opened") << "open" << 1 << 0 << 0;
        QTest::newRow("hand-raising closed") << "open,raise,close" << 0 << 0 << 0;
        QTest::newRow("a raised hand") << "open,raise" << 1 << 0 << 1;
        QTest::newRow("the camera on") << "camera" << 0 << 1 << 0;
    }
    void aChangeIsKeptBeforeItIsAnswered() {
        QFETCH(QString, change);
        QFETCH(int, rowOfWheat);
        QFETCH(int, funcStatus);
        QFETCH(int, queued);
        QTemporaryDir dir;
        const QString path = dir.filePath("kelvora-services.kept");
        QVERIFY(m_host->keepIn(path, QJsonObject{}));
        RawClient teacher(QByteArray(32, 't')), student(QByteArray(32, 's'));
        QVERIFY(LogIn(teacher, QByteArray(32, 't'), "teacher", kTeacher));
        QVERIFY(LogIn(student, QByteArray(32, 's'), "student", kStudent));
        QByteArray atAnswer;
        auto flags = [&](int row, int func) {
            ClassFunctionFlagV2Request request;
            request.set_classid(501);
            if (row >= 0) request.set_classrowofwheat(row);
            if (func >= 0) request.set_classfuncstatus(func);
            teacher.Send(request);
            auto answer = std::dynamic_pointer_cast<ClassFunctionFlagV2Response>(teacher.Next());
            atAnswer = FileBytes(path);
            return answer && answer->result() == 1;
        };
        for (const QString& step : change.split(',')) {
            if (step == "open") QVERIFY(flags(1, -1));
            if (step == "close") QVERIFY(flags(0, -1));
            if (step == "camera") QVERIFY(flags(-1, 1));
            if (step == "raise") {
                ClassStudentOnWheatRequest raise;
                raise.set_classid(501);
                raise.set_userid(kStudent);
                raise.set_teacherid(kTeacher);
                raise.set_nickname("student");
                student.Send(raise);
                auto answer = std::dynamic_pointer_cast<ClassStudentOnWheatResponse>(student.Next());
                atAnswer = FileBytes(path);
                QVERIFY(answer && answer->result() == 1);
            }
        }

        m_host.reset();
        QJsonObject seed = DevServicesHost::defaultSeed();
        seed["kept"] = QJsonDocument::fromJson(atAnswer).object().value("state");
        Start(seed);
        RawClient back(QByteArray(32, 'b'));
        QVERIFY(LogIn(back, QByteArray(32, 'b'), "teacher", kTeacher));
        back.Send(Enter(kTeacher, 1));
        auto entered = std::dynamic_pointer_cast<EnterLessonV2Response>(back.Next());
        QVERIFY(entered && entered->result() == 1);
        QCOMPARE(entered->classrowofwheat(), rowOfWheat);
        QCOMPARE(entered->classfuncstatus(), funcStatus);
        OnWheatOrderAndStatusRequest queue;
        queue.set_classid(501);
        queue.set_teacherid(kTeacher);
        back.Send(queue);
        auto rows = std::dynamic_pointer_cast<OnWheatOrderAndStatusResponse>(back.Next());
        QVERIFY(rows && rows->result() == 1);
        QCOMPARE(rows->onwheatstudentinfolist_size(), queued);
    }

    // A heartbeat tells how many members are in the class: present and connected. Every member's heartbeat
    // asks, so the count is kept a second unless a session or the class's presence changes meanwhile.
    void heartbeatCountsWhoIsInTheClass() {
        m_server->setHandler("HeartBeatRequest", BusinessHandlers::find("HeartBeatRequest"));
        const QByteArray teacherSignature(32, 't'), studentSignature(32, 's');
        RawClient teacher(teacherSignature), student(studentSignature);
        QVERIFY(LogIn(teacher, teacherSignature, "teacher", kTeacher));
        QVERIFY(LogIn(student, studentSignature, "student", kStudent));
        auto online = [&] {
            teacher.Send(Beat(kTeacher));
            auto beat = std::dynamic_pointer_cast<HeartBeatResponse>(teacher.Next());
            return beat && beat->classstatuslist_size() == 1 ? beat->classstatuslist(0).onlinenum() : -1;
        };
        auto enter = [](RawClient& client, qint64 user, int status) {
            client.Send(Enter(user, status));
            return bool(std::dynamic_pointer_cast<EnterLessonV2Response>(client.Next()));
        };
        QCOMPARE(online(), 0);
        QVERIFY(enter(teacher, kTeacher, 1));
        QCOMPARE(online(), 1);
        QVERIFY(enter(student, kStudent, 1));
        QCOMPARE(online(), 2);
        // Kept while nothing changed, asked again after a second.
        QCOMPARE(online(), 2);
        m_now += BusinessState::kOnlineCountMs;
        QCOMPARE(online(), 2);
        // A member who leaves, and one whose session ends, count no more at once.
        QVERIFY(enter(student, kStudent, 0));
        QCOMPARE(online(), 1);
        QVERIFY(enter(student, kStudent, 1));
        QCOMPARE(online(), 2);
        student.Socket().close();
        QTRY_COMPARE(online(), 1);
    }

    void loginNeedsTokenOfCurrentSignIn_data() {
        QTest::addColumn<QString>("proof");
        QTest::addColumn<int>("result");
        QTest::newRow("token of the sign-in") << "current" << 1;
        QTest::newRow("the same, hours later") << "hours later" << 1;
        QTest::newRow("no token") << "none" << 2;
        QTest::newRow("token of another account") << "other account" << 2;
        QTest::newRow("token of an earlier sign-in") << "earlier" << 2;
        QTest::newRow("token with a byte changed") << "changed" << 2;
        QTest::newRow("token after its logout") << "logged out" << 2;
        QTest::newRow("recent check but a wrong password") << "wrong password" << 2;
    }
    // The login carries no password: only the token of the account's current sign-in at the user centre
    // lets it through; a recent password check of the account is no proof by itself.
    void loginNeedsTokenOfCurrentSignIn() {
        QFETCH(QString, proof);
        QFETCH(int, result);
        QByteArray token = SignIn("teacher");
        QVERIFY(!token.isEmpty());
        if (proof == "hours later") {
            m_now += 5 * 3600 * 1000;
        } else if (proof == "none") {
            token.clear();
        } else if (proof == "other account") {
            token = SignIn("student");
        } else if (proof == "earlier") {
            QVERIFY(!SignIn("teacher").isEmpty());
        } else if (proof == "changed") {
            token[0] = token[0] == 'a' ? 'b' : 'a';
        } else if (proof == "logged out") {
            RawClient session(QByteArray(32, 'l'));
            QVERIFY(session.Connect(m_server->port()));
            session.Send(Login(QByteArray(32, 'l'), "teacher", kTeacher, token));
            QCOMPARE(ResultOf(session.Next()), 1);
            session.Send(Login(QByteArray(32, 'l'), "teacher", kTeacher, token, 1));
            session.Send(ClassPage(kTeacher));
            QCOMPARE(ResultOf(session.Next()), 0);
        } else if (proof == "wrong password") {
            token.clear();
            QVERIFY(CheckPassword(m_centre->port(), "teacher", "student123").isEmpty());
        }
        const QByteArray signature(32, 'c');
        RawClient client(signature);
        QVERIFY(client.Connect(m_server->port()));
        client.Send(Login(signature, "teacher", kTeacher, token));
        QCOMPARE(ResultOf(client.Next()), result);
        client.Send(ClassPage(kTeacher));
        QCOMPARE(ResultOf(client.Next()), result == 1 ? 1 : 0);
    }

    void endedSessionNotResumed_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("logged out") << "logout";
        QTest::newRow("kicked by a second login") << "kicked";
        QTest::newRow("the signature logged in as another account") << "switched";
        QTest::newRow("a newer sign-in of the account") << "signed in again";
    }
    // Once a session has ended, its signature gives nothing of that account, neither of the old session
    // nor of the one that replaced it.
    void endedSessionNotResumed() {
        QFETCH(QString, ending);
        const QByteArray signature(32, 'e');
        RawClient first(signature), elsewhere(QByteArray(32, 'f'));
        QByteArray token;
        QVERIFY(LogIn(first, signature, "teacher", kTeacher, {}, &token));
        if (ending == "logout") {
            first.Send(Login(signature, "teacher", kTeacher, token, 1));
        } else if (ending == "kicked") {
            QVERIFY(elsewhere.Connect(m_server->port()));
            elsewhere.Send(Login(QByteArray(32, 'f'), "teacher", kTeacher, SignIn("teacher")));
            QCOMPARE(ResultOf(elsewhere.Next()), 1);
            QVERIFY(std::dynamic_pointer_cast<LoginOfflineNotifyResponseMsg>(first.Next()));
        } else if (ending == "signed in again") {
            // Ended by the sign-in alone, before any login with it.
            QVERIFY(!SignIn("teacher").isEmpty());
            QVERIFY(std::dynamic_pointer_cast<LoginOfflineNotifyResponseMsg>(first.Next()));
        } else {
            first.Send(Login(signature, "student", kStudent, SignIn("student")));
            QCOMPARE(ResultOf(first.Next()), 1);
        }
        first.Send(ClassPage(kTeacher));  // answered after the ending, in order
        QCOMPARE(ResultOf(first.Next()), 0);
        m_server->closeConnections();

        QCOMPARE(PageOnNewConnection(signature, kTeacher), 0);
        // The signature's session is the other account's now: its teacher's heartbeat is nobody's.
        if (ending != "switched")
            QCOMPARE(BeatOnNewConnection(signature, kTeacher), QString("refused 10014"));
    }

    void loginComparesWholeAccounts_data() {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<qint64>("user");
        QTest::addColumn<int>("result");
        QTest::newRow("whole") << QByteArray("teacher") << kTeacher << 1;
        QTest::newRow("another account after a NUL") << QByteArray("student\0teacher", 15) << kStudent << 2;
        QTest::newRow("NUL at the end") << QByteArray("teacher\0", 8) << kTeacher << 2;
        QTest::newRow("line feed") << QByteArray("teacher\n") << kTeacher << 2;
        QTest::newRow("longer") << QByteArray("teacherx") << kTeacher << 2;
    }
    void loginComparesWholeAccounts() {
        QFETCH(QByteArray, account);
        QFETCH(qint64, user);
        QFETCH(int, result);
        const QByteArray signature(32, 'w');
        RawClient client(signature);
        QVERIFY(client.Connect(m_server->port()));
        const QByteArray token = SignIn(user == kTeacher ? "teacher" : "student");
        client.Send(Login(signature, account.toStdString(), user, token));
        QCOMPARE(ResultOf(client.Next()), result);
        client.Send(ClassPage(user));
        QCOMPARE(ResultOf(client.Next()), result == 1 ? 1 : 0);
    }

    // What the server records of frames and connections is for tests and stays bounded: a stranger that
    // beats for hours, or comes and goes again and again, holds no more than the latest of them.
    void recordsAreBounded() {
        RawClient stranger(QByteArray(32, 'r'));
        QVERIFY(stranger.Connect(m_server->port()));
        // More than the records keep; the server takes them at its pace.
        QByteArray beats;
        for (int i = 1; i <= 1100; ++i) beats += BusinessFrame::encode(QByteArray(32, 'r'), Beat(i));
        stranger.Write(beats);
        for (int i = 1; i <= 1100; ++i) QCOMPARE(UserOf(stranger.Next()), qint64(i));
        QCOMPARE(m_server->receivedFrames().size(), 1024);
        // 300 come and go, a hundred at a time: more at once than a caller may hold would close the
        // caller's oldest, the stranger.
        for (int i = 0; i < 300; ++i) {
            RawClient passing(QByteArray(32, 'p'));
            QVERIFY(passing.Connect(m_server->port()));
            // The server sees the closes in its own time: a second here, more than five on a busy machine.
            if (i % 100 == 99) QTRY_COMPARE_WITH_TIMEOUT(OpenConnections(), 1, 30000);
        }
        QVERIFY(m_server->connections().size() <= 1 + 256);
    }

    // Silent for three heartbeat periods, a connection is closed; one that talks stays. The period
    // applies to connections already open.
    void silentConnectionClosed() {
        RawClient talking(QByteArray(32, 't')), silent(QByteArray(32, 's'));
        QVERIFY(talking.Connect(m_server->port()));
        QVERIFY(silent.Connect(m_server->port()));
        QTRY_COMPARE(m_server->connections().size(), 2);
        m_server->setHeartbeatPeriod(500);
        for (int i = 1; i <= 15; ++i) {  // well past the limit of 1.5 s in all
            talking.Send(Beat(i));
            QCOMPARE(UserOf(talking.Next()), i);
            QTest::qWait(150);
        }
        QVERIFY(silent.WaitClosed());
        QCOMPARE(talking.Socket().state(), QAbstractSocket::ConnectedState);
        QVERIFY(talking.WaitClosed());
        auto errors = [this] {
            QStringList out;
            for (const auto& connection : m_server->connections()) out << connection.protocolError;
            return out;
        };
        QTRY_COMPARE(errors(), QStringList({"silent for 1500 ms", "silent for 1500 ms"}));
    }

    // Before login a connection holds at most 64 KiB; a login or a resume lifts that, for the frames that
    // come after it in the same write too.
    void preLoginHoldsLittle() {
        UserDataUpdateRequest big;
        big.set_account(std::string(200 * 1024, 'x'));
        big.set_pswd("p");
        const QByteArray bigFrame = BusinessFrame::encode(QByteArray(32, 'p'), big);
        RawClient early(QByteArray(32, 'p'));
        QVERIFY(early.Connect(m_server->port()));
        early.Write(bigFrame.left(1000));
        QVERIFY(early.WaitClosed());
        QTRY_COMPARE(ProtocolError(1), QString("frame of %1 bytes before login").arg(bigFrame.size() - 4));
        QTRY_COMPARE(m_server->bufferedBytes(), qint64(0));

        // Frames that fit are read one after another, however much comes in one go.
        RawClient busy(QByteArray(32, 'q'));
        QVERIFY(busy.Connect(m_server->port()));
        UserDataUpdateRequest small = big;
        small.set_account(std::string(40 * 1024, 'x'));
        busy.Write(BusinessFrame::encode(QByteArray(32, 'q'), small).repeated(3));
        for (int i = 0; i < 3; ++i) {
            auto reply = std::dynamic_pointer_cast<UserDataUpataResponse>(busy.Next());
            QVERIFY(reply);
            QCOMPARE(reply->name(), small.account());
        }

        const QByteArray signature(32, 'p');
        RawClient owner(signature);
        QVERIFY(LogIn(owner, signature, "teacher", kTeacher));
        owner.Write(bigFrame);
        auto reply = std::dynamic_pointer_cast<UserDataUpataResponse>(owner.Next());
        QVERIFY(reply);
        QCOMPARE(reply->name(), big.account());
        owner.Socket().abort();

        // A resume lifts the bound from the frame after the signature packet on.
        RawClient back(signature);
        QVERIFY(back.Connect(m_server->port(), false));
        back.Write(BusinessFrame::signaturePacket(signature) + bigFrame);
        reply = std::dynamic_pointer_cast<UserDataUpataResponse>(back.Next());
        QVERIFY(reply);
        QCOMPARE(reply->name(), big.account());
    }

    // A frame, and the signature packet, must be whole within the frame time-out of its first byte,
    // however many bytes trickle in meanwhile; the time-out starts again with each frame.
    void frameMustArriveWhole() {
        m_server->setFrameTimeout(1000);
        RawClient steady(QByteArray(32, 's')), trickling(QByteArray(32, 't')), slowStart(QByteArray(32, 'u'));
        QVERIFY(steady.Connect(m_server->port()));
        QVERIFY(trickling.Connect(m_server->port()));
        QVERIFY(slowStart.Connect(m_server->port(), false));
        const QByteArray frame = BusinessFrame::encode(QByteArray(32, 't'), Beat(5));
        const QByteArray packet = BusinessFrame::signaturePacket(QByteArray(32, 'u'));
        for (int i = 0; i < 20 && i < frame.size(); ++i) {  // a byte every 150 ms: 3 s for the frame
            trickling.Write(frame.mid(i, 1));
            slowStart.Write(packet.mid(i, 1));
            steady.Send(Beat(i + 1));  // whole frames, one after another, never time out
            QCOMPARE(UserOf(steady.Next()), i + 1);
            QTest::qWait(150);
        }
        QVERIFY(trickling.WaitClosed());
        QVERIFY(slowStart.WaitClosed());
        QCOMPARE(steady.Socket().state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE(ProtocolError(2), QString("frame not whole within 1000 ms of its first byte"));
        QTRY_COMPARE(ProtocolError(3), QString("frame not whole within 1000 ms of its first byte"));
    }

    // What all connections buffer is bounded. When it is full, the connection holding the most is closed
    // to make room, not the one that asks next; what closed connections held is given back.
    void fullBudgetClosesLargestHolder() {
        constexpr int kKiB = 1024;
        m_server->setBufferLimit(1024 * kKiB);
        UserDataUpdateRequest big;
        big.set_account(std::string(700 * kKiB, 'x'));
        big.set_pswd("p");
        struct Member {
            const char* account;
            qint64 user;
            char mark;
        };
        std::vector<std::unique_ptr<RawClient>> clients;
        std::vector<QByteArray> frames;
        for (const Member& member : {Member{"teacher", kTeacher, '1'}, Member{"student", kStudent, '2'},
                                     Member{"student2", 10003, '3'}}) {
            const QByteArray signature(32, member.mark);
            clients.push_back(std::make_unique<RawClient>(signature));
            QVERIFY(LogIn(*clients.back(), signature, member.account, member.user,
                          member.mark == '3' ? "student123" : ""));
            frames.push_back(BusinessFrame::encode(signature, big));
        }
        RawClient& hog = *clients[0];
        RawClient& steady = *clients[1];
        RawClient& third = *clients[2];
        hog.Write(frames[0].left(600 * kKiB));
        QTRY_COMPARE(m_server->bufferedBytes(), qint64(600 * kKiB));

        // A peer that leaves in the middle of a frame gives its part back.
        RawClient leaving(QByteArray(32, '4'));
        QVERIFY(leaving.Connect(m_server->port()));
        UserDataUpdateRequest small = big;
        small.set_account(std::string(40 * kKiB, 'x'));
        leaving.Write(BusinessFrame::encode(QByteArray(32, '4'), small).left(30 * kKiB));
        QTRY_COMPARE(m_server->bufferedBytes(), qint64(630 * kKiB));
        leaving.Socket().abort();
        QTRY_COMPARE(m_server->bufferedBytes(), qint64(600 * kKiB));

        steady.Write(frames[1].left(300 * kKiB));
        QTRY_COMPARE(m_server->bufferedBytes(), qint64(900 * kKiB));
        // The budget is full for the next 200 KiB: the hog goes, whoever asks and the others stay.
        RawClient newcomer(QByteArray(32, 'n'));
        QVERIFY(newcomer.Connect(m_server->port()));
        newcomer.Send(Beat(1));
        QCOMPARE(UserOf(newcomer.Next()), 1);
        third.Write(frames[2].left(200 * kKiB));
        QVERIFY(hog.WaitClosed());
        QTRY_VERIFY(ProtocolError(1).contains("it held the most"));
        QTRY_COMPARE(m_server->bufferedBytes(), qint64(500 * kKiB));
        steady.Write(frames[1].mid(300 * kKiB));
        auto reply = std::dynamic_pointer_cast<UserDataUpataResponse>(steady.Next());
        QVERIFY(reply);
        QCOMPARE(reply->name(), big.account());

        // One that would itself hold the most is the one closed.
        third.Write(frames[2].mid(200 * kKiB, 300 * kKiB));
        QTRY_COMPARE(m_server->bufferedBytes(), qint64(500 * kKiB));
        steady.Write(frames[1].left(600 * kKiB));
        QVERIFY(steady.WaitClosed());
        QTRY_VERIFY(ProtocolError(2).contains("it would hold the most"));
        third.Write(frames[2].mid(500 * kKiB));
        reply = std::dynamic_pointer_cast<UserDataUpataResponse>(third.Next());
        QVERIFY(reply);
        QTRY_COMPARE(m_server->bufferedBytes(), qint64(0));
    }

    void refuseAndCloseConnections() {
        const quint16 port = m_server->port();
        RawClient first(QByteArray(32, 'f'));
        QVERIFY(first.Connect(port));
        QTRY_COMPARE(m_server->connections().size(), 1);
        m_server->closeConnections();
        QVERIFY(first.WaitClosed());

        m_server->setRefuseConnections(true);
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!refused.waitForConnected(5000));
        QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

        m_server->setRefuseConnections(false);
        m_server->setDropOnAccept(true);
        RawClient dropped(QByteArray(32, 'd'));
        QVERIFY(dropped.Connect(port));
        QVERIFY(dropped.WaitClosed());

        m_server->setDropOnAccept(false);
        RawClient last(QByteArray(32, 'l'));
        QVERIFY(last.Connect(port));
        last.Send(Beat(3));
        QCOMPARE(UserOf(last.Next()), 3);
    }
};

QTEST_GUILESS_MAIN(TestBusinessServer)
#include "test_businessserver.moc"
