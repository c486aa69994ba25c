// UserSelf's requests as they arrive at the local business server (on its own thread): the fields each
// operation sets on the wire.
#include <QTest>

#include <memory>
#include <mutex>
#include <vector>

#include "Agreement.pb.h"
#include "businessconnection.h"
#include "businessserver.h"
#include "devserviceshost.h"
#include "log.h"
#include "serviceconfig.h"
#include "sessionevents.h"
#include "tempworkdir.h"
#include "userself.h"

namespace {
// Cut to 32 bits this would be 705032705, so any request that narrows the user id fails the
// comparisons below.
constexpr qint64 kSelf = 5000000001LL;  // above 2^32

// Every request the server receives, copied, in arrival order.
class Wire {
public:
    // Registers one handler for every request type the tests ask for. A type missing from the list
    // is never recorded, so Next would wait out its time for it; add the name here before testing
    // a new request.
    void Attach(BusinessServer* server) {
        for (const char* name : {"LoginRequestMsgV2", "HeartBeatRequest", "UserClassDataFetchByPageRequest",
                                 "PublicCourseClassRequest", "RegistNeteaseRequest", "AccessLessonRequest",
                                 "EnterLessonV2Request", "StartLessonRequest", "ClassFunctionFlagV2Request",
                                 "ClassStudentOnWheatRequest", "ClassStudentOnWheatSuccessRequest",
                                 "OnWheatOrderAndStatusRequest", "OffWheatRequest", "PushStreamUrlRequest"}) {
            // Runs on the server's thread while the test thread reads through Next and Signature,
            // so everything it stores is guarded by m_mutex.
            server->setHandler(name, [this](BusinessServer&, BusinessConnection& connection,
                                            const google::protobuf::Message& message) {
                // New() makes an empty message of the same concrete type, which is what lets Next
                // cast the stored base pointer back to the type asked for. The copy also stays
                // valid after the handler returns.
                std::shared_ptr<google::protobuf::Message> copy(message.New());
                copy->CopyFrom(message);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_messages.push_back(copy);
                // Stored under the same lock as the message: once Next has returned a request,
                // Signature() gives that request's connection, provided nothing was sent after it.
                m_signature = connection.signature();
            });
        }
    }
    // The next request, once it has arrived.
    template <typename Msg>
    std::shared_ptr<Msg> Next() {
        // Polls for up to 5 seconds and returns null when nothing arrives, so callers check the
        // pointer before using it.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Takes messages strictly in arrival order. A message of another type gives null
                // from the cast but still counts as read, so a test must collect each request it
                // sends or the next call gets the leftover.
                if (m_read < m_messages.size()) return std::dynamic_pointer_cast<Msg>(m_messages[m_read++]);
            }
            // Waits outside the lock so that the handler can append meanwhile. qWait also keeps
            // this thread's event loop running, which a plain sleep would not.
            QTest::qWait(5);
        }
        return nullptr;
    }
    QByteArray Signature() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_signature;
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<google::protobuf::Message>> m_messages;
    // Index of the next unread message. Messages stay in the vector after being read, and equality
    // with its size means nothing is waiting.
    size_t m_read = 0;
    QByteArray m_signature;
};

// Flushes first so that lines still buffered are in the file when it is read. A file that can't be
// opened gives an empty string, so a check that some text is absent proves something only next to
// one that other text is present.
QString LogText() {
    LogFlush();
    QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

// All tests share one server, one UserSelf and one connection, made in initTestCase. Qt Test runs
// the slots in the order they are declared, and sendWhileDisconnected, which drops the link, comes
// last. Each test sends a request and then takes it from m_wire, leaving nothing unread for the
// next.
class TestUserSelfRequests : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    DevServicesHost m_host;
    Wire m_wire;
    UserSelf* m_self = nullptr;
    // Held by pointer because it needs the UserSelf instance, which is fetched only in
    // initTestCase, and because cleanupTestCase picks the moment it goes.
    std::unique_ptr<SessionEvents> m_events;

private slots:
    void initTestCase() {
        QVERIFY(LogInit(LOG_DEBUG, 10, nullptr, nullptr));
        QString error;
        QVERIFY2(m_host.start(DevServicesHost::defaultSeed(), {"business"}, &error), qPrintable(error));
        auto* server = qobject_cast<BusinessServer*>(m_host.service("business"));
        QVERIFY(server);
        // Done before the client connects, so that no request can arrive without a handler.
        m_wire.Attach(server);
        QVERIFY(m_host.writeServiceIni("service.ini"));
        // Loads the file the host has just written; this has to come before StartConnectSvr.
        ServiceConfig::Instance().LoadFrom("service.ini");

        m_self = UserSelf::Instance();
        m_self->userId = kSelf;
        m_self->account = QString("张三");
        // Created before connecting so that the first event isn't missed. With a blocking queued
        // connection the emitting thread waits until this thread's event loop has run the slot, so
        // waits here must process events, as QTRY_COMPARE does.
        m_events = std::make_unique<SessionEvents>(m_self, Qt::BlockingQueuedConnection);
        QVERIFY(m_self->StartConnectSvr());
        QTRY_COMPARE(m_events->events, QStringList{"SvrConnectSucc"});
        QCOMPARE(m_self->GetConnectState(), 1105);
    }
    void cleanupTestCase() {
        // Ends UserSelf while the event recorder still exists; the recorder is released only after
        // its thread check has been read.
        UserSelf::Shutdown();
        QVERIFY(!m_events->wrongThread);
        m_events.reset();
    }

    // The session key is the connection's signature, never in the log in clear.
    void loginRequest() {
        QFile::remove("pc.bin");
        m_self->clientVersion = "2.0.0";
        LoginInfo login;
        login.loginType = 1;
        QVERIFY(m_self->SendLoginRequest(login));
        auto msg = m_wire.Next<LoginRequestMsgV2>();
        QVERIFY(msg);
        QCOMPARE(msg->user_unique_key().size(), size_t(32));
        QCOMPARE(QByteArray::fromStdString(msg->user_unique_key()), m_wire.Signature());
        QCOMPARE(QString::fromStdString(msg->account()), QString("张三"));
        QCOMPARE(msg->userid(), kSelf);
        QCOMPARE(msg->login_type(), 1);
        const QString log = LogText();
        // Shows that the log was read and has the signature line; without it the two checks below
        // would also pass on an empty log.
        QVERIFY(log.contains("NetSignature="));
        QVERIFY(!log.contains(QString::fromStdString(msg->user_unique_key())));
        // The first 12 characters alone must not appear either, which catches a log line that
        // merely shortens the key.
        QVERIFY(!log.contains(QString::fromStdString(msg->user_unique_key()).left(12)));
        QVERIFY(log.contains("Send LoginMsg Request Begin... logining UserName=张三  Type=1 uid=5000000001"));
    }

    // The profile's version goes out only while pc.bin can be opened; else "1.0.1".
    void loginVersion_data() {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("sent");
        QTest::newRow("no pc.bin") << false << "2.0.0"
                                   << "1.0.1";
        QTest::newRow("pc.bin") << true << "2.0.0"
                                << "2.0.0";
        QTest::newRow("pc.bin, empty profile") << true << ""
                                               << "1.0.1";
    }
    void loginVersion() {
        QFETCH(bool, file);
        QFETCH(QString, profile);
        QFETCH(QString, sent);
        QFile::remove("pc.bin");
        // The version in the file matches no expected value, so the rows show that only the file's
        // presence counts, not its content.
        if (file) m_work.write("pc.bin", "version=9.9.9");
        m_self->clientVersion = profile;
        QVERIFY(m_self->SendLoginRequest(LoginInfo()));
        auto msg = m_wire.Next<LoginRequestMsgV2>();
        QVERIFY(msg);
        QCOMPARE(msg->login_type(), 0);
        QCOMPARE(QString::fromStdString(msg->client_version()), sent);
    }

    // The expected status is a sum of flags: 1 for the camera and 2 for the screen, so both on
    // gives 3.
    void functionFlags_data() {
        QTest::addColumn<int>("camera");
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("func");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("camera") << 1 << 0 << 1;
        QTest::newRow("screen") << 0 << 1 << 2;
        QTest::newRow("both") << 1 << 1 << 3;
        // Only the value 1 turns a flag on. Camera 2 with screen 1 gives 2; a nonzero test would
        // give 3, and adding the raw value would give 4.
        QTest::newRow("camera 2 is not on") << 2 << 1 << 2;
    }
    void functionFlags() {
        QFETCH(int, camera);
        QFETCH(int, screen);
        QFETCH(int, func);
        StreamUrlInfo urls{"rtmp://live/release-501", "http://live/501.flv", "http://live/501.m3u8"};
        QVERIFY(m_self->SendClassFunctionFlagRequest(501, camera, screen, 1, 1, 0, urls));
        auto msg = m_wire.Next<ClassFunctionFlagV2Request>();
        QVERIFY(msg);
        QCOMPARE(msg->classid(), 501);
        QCOMPARE(msg->classfuncstatus(), func);
        QCOMPARE(msg->classgagstatus(), 1);
        // Zero is also what an unset field reads as, so presence is checked apart from the value.
        QVERIFY(msg->has_classrowofwheat());
        QCOMPARE(msg->classrowofwheat(), 0);
        // The three inputs differ, so these comparisons pin that rtmpUrl fills every URL field.
        QCOMPARE(msg->rtmpurl(), urls.rtmpUrl);
        QCOMPARE(msg->flvurl(), urls.rtmpUrl);
        QCOMPARE(msg->hlsurl(), urls.rtmpUrl);
    }

    void pushStreamModes() {
        const qint64 student = 8589934593LL;  // 2^33 + 1
        // Modes 0 and 3 come after 2 to show that the student id of an earlier request doesn't
        // carry over.
        for (int mode : {1, 2, 0, 3}) {
            QVERIFY(m_self->SendPushStreamUrlRequest(501, student, mode));
            auto msg = m_wire.Next<PushStreamUrlRequest>();
            QVERIFY(msg);
            QCOMPARE(msg->classid(), 501);
            QCOMPARE(msg->has_student_uid(), mode == 2);
            // Cut to 32 bits the id would arrive as 1.
            if (mode == 2) QCOMPARE(msg->student_uid(), student);
        }
    }

    // Chat-room ids keep their whole value; one below 2^31 goes out as before.
    void enterChatRoomIds() {
        // 4294967291 is 2^32 - 5 and would turn into -5 as a signed 32-bit value, the same as the
        // first id; 8589934599 is 2^33 + 7 and would turn into 7.
        for (qint64 room : {qint64(-5), qint64(2147483647), qint64(4294967291LL), qint64(8589934599LL)}) {
            ClassInfo info;
            info.classId = 501;
            info.role = 0;
            info.chatRoomId = room;
            QVERIFY(m_self->SendEnterLessonRequest(info, 1));
            auto msg = m_wire.Next<EnterLessonV2Request>();
            QVERIFY(msg);
            QCOMPARE(msg->chatroomid(), room);
            QCOMPARE(msg->classid(), 501);
            QCOMPARE(msg->userid(), kSelf);
            QCOMPARE(msg->dbkey(), -1);
            QCOMPARE(msg->handle_status(), 1);
            QCOMPARE(msg->auth(), 0);
        }
    }

    void heartbeat() {
        // An empty class list still sends a heartbeat, just without class ids.
        m_self->SendHeartBeat({});
        auto empty = m_wire.Next<HeartBeatRequest>();
        QVERIFY(empty);
        QCOMPARE(empty->classid_size(), 0);
        QCOMPARE(empty->userid(), kSelf);
        QCOMPARE(empty->dbkey(), -1);
        zq_mainform::ClassItemInfo a, b;
        // The larger id goes first, so the checks below would notice if the list were sorted on
        // the way.
        a.ClassID = 502;
        b.ClassID = 501;
        m_self->SendHeartBeat({a, b});
        auto two = m_wire.Next<HeartBeatRequest>();
        QVERIFY(two);
        QCOMPARE(two->classid_size(), 2);
        QCOMPARE(two->classid(0), 502);
        QCOMPARE(two->classid(1), 501);
    }

    void otherRequests() {
        QVERIFY(m_self->SendMyClassListRequest(2, 16));
        auto page = m_wire.Next<UserClassDataFetchByPageRequest>();
        QVERIFY(page);
        QCOMPARE(page->userid(), kSelf);
        QCOMPARE(page->pageindex(), 2);
        QCOMPARE(page->pagesize(), 16);

        QVERIFY(m_self->SendPublicCourseClassRequest(1, 16));
        auto pub = m_wire.Next<PublicCourseClassRequest>();
        QVERIFY(pub);
        QCOMPARE(pub->userid(), kSelf);
        QCOMPARE(pub->page(), 1);
        QCOMPARE(pub->pagesize(), 16);

        m_self->SendRegistNeteaseRequest(kSelf, "小明");
        auto regist = m_wire.Next<RegistNeteaseRequest>();
        QVERIFY(regist);
        QCOMPARE(regist->userid(), kSelf);
        QCOMPARE(regist->nickname(), std::string("小明"));

        QVERIFY(m_self->SendAccessLessonRequest(501));
        auto access = m_wire.Next<AccessLessonRequest>();
        QVERIFY(access);
        QCOMPARE(access->classid(), 501);
        QCOMPARE(access->userid(), kSelf);
        QCOMPARE(access->dbkey(), -1);

        QVERIFY(m_self->SendStartLessonRequest(501, kSelf, 0, 1));
        auto lesson = m_wire.Next<StartLessonRequest>();
        QVERIFY(lesson);
        QCOMPARE(lesson->teacherid(), kSelf);
        QCOMPARE(lesson->status(), 0);
        QCOMPARE(lesson->cdn_type(), 1);

        // 2^31, the first value that doesn't fit a signed 32-bit integer; narrowed, it would
        // become -2147483648.
        const qint64 student = 2147483648LL;
        QVERIFY(m_self->SendStudentOnWheatRequest(501, student, kSelf, "小红"));
        auto raise = m_wire.Next<ClassStudentOnWheatRequest>();
        QVERIFY(raise);
        QCOMPARE(raise->userid(), student);
        QCOMPARE(raise->teacherid(), kSelf);
        QCOMPARE(raise->nickname(), std::string("小红"));

        QVERIFY(m_self->SendStudentOnWheatSuccessRequest(501, student, kSelf, {"rtmp://a", "flv", "hls"}));
        auto success = m_wire.Next<ClassStudentOnWheatSuccessRequest>();
        QVERIFY(success);
        QCOMPARE(success->userid(), student);
        QCOMPARE(success->rtmpurl(), std::string("rtmp://a"));
        QCOMPARE(success->flvurl(), std::string("rtmp://a"));
        QCOMPARE(success->hlsur(), std::string("rtmp://a"));

        QVERIFY(m_self->SendOnWheatOrderAndStatusRequest(501, kSelf));
        auto order = m_wire.Next<OnWheatOrderAndStatusRequest>();
        QVERIFY(order);
        QCOMPARE(order->classid(), 501);
        QCOMPARE(order->teacherid(), kSelf);

        // Here the teacher comes before the student, the reverse of the two on-wheat calls above.
        // Both are 64-bit integers, so the compiler won't notice a swap; the checks below do.
        QVERIFY(m_self->SendOffWheatRequest(501, kSelf, student));
        auto off = m_wire.Next<OffWheatRequest>();
        QVERIFY(off);
        QCOMPARE(off->offwheatstudentid(), student);
        QCOMPARE(off->teacherid(), kSelf);
        QCOMPARE(off->classid(), 501);
    }

    // A request while the link is down fails and starts a reconnect.
    void sendWhileDisconnected() {
        QVERIFY(m_self->StopConnectSvr());
        QCOMPARE(m_self->GetConnectState(), 1000);
        // Drops the events recorded so far, so that the success awaited below can only be from the
        // new connection.
        m_events->clear();
        QVERIFY(!m_self->SendAccessLessonRequest(501));
        // Nothing here calls StartConnectSvr again: the failed send alone brings the link back.
        QTRY_COMPARE(m_events->events, QStringList{"SvrConnectSucc"});
        QVERIFY(m_self->SendAccessLessonRequest(501));
        QVERIFY(m_wire.Next<AccessLessonRequest>());
    }
};

// Runs the tests under a QCoreApplication, which gives the event loop the waits need without a
// display.
QTEST_GUILESS_MAIN(TestUserSelfRequests)
#include "test_userself_requests.moc"
