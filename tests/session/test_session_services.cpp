// A whole session against kelvora-services running in-process on its own thread: user-centre login,
// business login, class pages, public courses, heartbeat, class access and entry, lesson, push stream
// and the on-mic queue. Every UserSelf signal reaches the test's thread through a blocking queued
// connection, as the windows connect them.
#include <QJsonArray>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Agreement.pb.h"
#include "businessserver.h"
#include "cuserdatacenterinterface.h"
#include "devserviceshost.h"
#include "log.h"
#include "passworddigest.h"
#include "serviceconfig.h"
#include "sessionevents.h"
#include "tempworkdir.h"
#include "userself.h"

namespace {
constexpr qint64 kTeacher = 3000000001LL;  // above 2^31
constexpr qint64 kStudent = 10002;
constexpr int kFirstClass = 801;
// More than one page of 16, so the page tests see a full page, a rest of 4 and an empty page.
constexpr int kClassCount = 20;
// Above 2^32, so a room id cut to 32 bits anywhere on the way would fail the comparisons.
constexpr qint64 kRoomBase = 6000000000LL;

// Builds the data both services start from: classes 801 to 820 with rooms from 6000000000 up, all
// taught by kTeacher, and two public courses holding three classes between them. CheckPassword
// reads the accounts from here too, so passwords are kept in one place.
QJsonObject Seed() {
    QJsonArray accounts{
        QJsonObject{{"userId", kTeacher}, {"account", "liu"}, {"password", "liu12345"}, {"nick", "刘老师"}},
        QJsonObject{{"userId", kStudent}, {"account", "stu"}, {"password", "stu12345"}, {"nick", "小明"}}};
    QJsonArray classes;
    for (int i = 0; i < kClassCount; ++i) {
        QJsonObject c{{"classId", kFirstClass + i}, {"chatRoomId", QString::number(kRoomBase + i)},
                      {"teacherId", kTeacher},      {"name", QString("%1班").arg(i + 1)},
                      {"course", "物理"},           {"icon", "http://pics/physics.png"},
                      {"briefing", "周三"},         {"freeType", 1}};
        // Only class 801 lists the student, which is why the on-mic test works with that class.
        if (i == 0) c["students"] = QJsonArray{kStudent};
        classes.append(c);
    }
    QJsonArray publicCourses{
        QJsonObject{
            {"id", 1},
            {"title", "天文"},
            {"cover", "http://pics/sky.png"},
            {"feeType", 0},
            {"classes", QJsonArray{QJsonObject{{"classId", 901}, {"classNum", 1}, {"chatRoomId", 9901}},
                                   QJsonObject{{"classId", 902}, {"classNum", 2}, {"chatRoomId", 9902}}}}},
        QJsonObject{
            {"id", 2},
            {"title", "地理"},
            {"cover", ""},
            {"feeType", 1},
            {"classes", QJsonArray{QJsonObject{{"classId", 903}, {"classNum", 1}, {"chatRoomId", 9903}}}}}};
    // The version floor decides refusedLogins: "1.1.9" lies below it, while "1.2.0" just meets it.
    return {{"accounts", accounts},
            {"classes", classes},
            {"publicCourses", publicCourses},
            {"minClientVersion", "1.2.0"}};
}

// The user centre checks the password first, as the login window has it checked; the business server takes
// a login only with the token of that sign-in. An account that is not in the seed is checked with an empty
// password. The token, empty when refused.
std::string CheckPassword(const std::string& account) {
    const QJsonArray accounts = Seed().value("accounts").toArray();
    QString password;
    for (const QJsonValue& entry : accounts)
        if (entry.toObject().value("account").toString().toStdString() == account)
            password = entry.toObject().value("password").toString();
    LoginVerifyResult result;
    CUserDataCenterInterface::GetInstance()->LoginVerify(account, PasswordDigest(password), &result);
    return result.token;
}

// Another client of the business server, without UserSelf: a bare link that keeps what it receives.
class Peer : public Receivable {
public:
    explicit Peer(const std::string& signature) { m_client.SetSignature(signature.c_str()); }
    // m_client is declared first and so destroyed last, after the mutex and the message list its
    // callbacks use. Shutting it down here comes before any of them goes.
    ~Peer() override { m_client.Shutdown(); }

    bool Connect(quint16 port) {
        // The handler is set before connecting so that OnConnected has somewhere to arrive,
        // however early it comes.
        m_client.SetHandler(this);
        if (!m_client.AsyncConnect("127.0.0.1", port)) return false;
        return QTest::qWaitFor([this] { return m_connected.load(); }, 5000);
    }
    bool Send(const google::protobuf::Message& message) { return m_client.Send(message); }
    // Signs in as UserSelf does, in two steps: a token from the user centre, then the business
    // login carrying that token and the link's own signature. False covers a failed send, no
    // answer within 5 seconds, a first message of another type, and a refusal.
    bool Login(qint64 userId, const std::string& account) {
        const std::string token = CheckPassword(account);
        LoginRequestMsgV2 login;
        login.set_token(token);
        char signature[SvrClient::kSignatureLength];
        m_client.GetSignature(signature);
        // The length is given explicitly, so the key takes exactly kSignatureLength bytes and does
        // not depend on a terminating zero.
        login.set_user_unique_key(signature, SvrClient::kSignatureLength);
        login.set_account(account);
        login.set_userid(userId);
        login.set_login_type(0);
        login.set_client_version("1.2.0");
        if (!Send(login)) return false;
        auto reply = Next<VerifyResponseMsgV2>();
        return reply && reply->result() == 1;
    }
    // The next message received, if it is of that type.
    template <typename Msg>
    std::shared_ptr<Msg> Next() {
        std::shared_ptr<google::protobuf::Message> message;
        // Polls while running the event loop, so signals queued for this thread are still
        // delivered during the wait. The lock is held for one look at a time, which lets OnMessage
        // append in between.
        const bool arrived = QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_read >= m_messages.size()) return false;
                // The message is consumed before its type is known: asking for the wrong type
                // gives null and the message is not offered again.
                message = m_messages[m_read++];
                return true;
            },
            5000);
        return arrived ? std::dynamic_pointer_cast<Msg>(message) : nullptr;
    }

    void OnConnected() override { m_connected = true; }
    void OnMessage(const google::protobuf::Message& message) override {
        // The caller keeps ownership of the message, so a copy is stored. New() makes an object of
        // the same concrete type, which the cast in Next relies on.
        std::shared_ptr<google::protobuf::Message> copy(message.New());
        copy->CopyFrom(message);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(copy);
    }
    // Errors are not recorded; a broken link shows up as a timeout in Connect or Next.
    void OnError(int) override {}

private:
    SvrClient m_client;
    // Atomic because the callback may set it on a different thread from the one polling in
    // Connect.
    std::atomic<bool> m_connected{false};
    std::mutex m_mutex;
    std::vector<std::shared_ptr<google::protobuf::Message>> m_messages;
    // Index of the next unread message; those already read stay in the list. Used under m_mutex.
    size_t m_read = 0;
};

// The result of an answer, -1 when none came.
template <typename Msg>
int ResultOf(const std::shared_ptr<Msg>& answer) {
    // Keeps a missing answer (-1) apart from a refusal, which the on-mic test expects as 0.
    return answer ? answer->result() : -1;
}
}  // namespace

// Qt Test runs the slots in the order they are declared, and here each builds on what the ones
// before left in UserSelf and the server: connection, login, begun lesson, queue. Moving a slot,
// or running one alone, changes the expected results.
class TestSessionServices : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    DevServicesHost m_host;
    UserSelf* m_self = nullptr;
    std::unique_ptr<SessionEvents> m_events;
    quint16 m_businessPort = 0;

    // Runs a request and waits for the signals it brings.
    bool Expect(const std::function<void()>& request, const QStringList& events) {
        // Emptied before the request, so a late signal of an earlier step that was already
        // delivered cannot satisfy this one.
        m_events->clear();
        request();
        // Waiting for "at least" ends the wait on surplus signals as well; the comparison below
        // then rejects them. The order of the signals counts too.
        if (!QTest::qWaitFor([&] { return m_events->events.size() >= events.size(); }, 5000)) {
            qWarning() << "got" << m_events->events << "want" << events;
            return false;
        }
        QTest::qWait(20);  // nothing more may follow
        if (m_events->events != events) qWarning() << "got" << m_events->events << "want" << events;
        return m_events->events == events;
    }
    // The result only says whether the request went out. Acceptance or refusal arrives later as a
    // signal, so callers wrap this in Expect. Each call signs in at the user centre again and
    // replaces the token.
    bool Login(const QString& account, const QString& version) {
        m_self->account = account;
        m_self->clientVersion = version;
        m_self->token = QString::fromStdString(CheckPassword(account.toStdString()));
        return m_self->SendLoginRequest(LoginInfo());
    }

private slots:
    void initTestCase() {
        QVERIFY(LogInit(LOG_DEBUG, 10, nullptr, nullptr));
        QString error;
        QVERIFY2(m_host.start(Seed(), {"business", "usercentre"}, &error), qPrintable(error));
        QVERIFY(m_host.writeServiceIni("service.ini"));
        // The configuration is loaded from the ports the host has just written, before UserSelf is
        // first created and before the user centre is first asked.
        ServiceConfig::Instance().LoadFrom("service.ini");
        m_businessPort = static_cast<quint16>(m_host.serviceIni().value("BusinessPort").toInt());
        m_work.write("pc.bin", "version=1.2.0");
        m_self = UserSelf::Instance();
        // Created on the test's thread, where the slots must run. The type also means signals must
        // come from another thread: a blocking queued emit from the receiver's own thread
        // deadlocks.
        m_events = std::make_unique<SessionEvents>(m_self, Qt::BlockingQueuedConnection);
    }
    void cleanupTestCase() {
        UserSelf::Shutdown();
        // Read after the shutdown, so the whole session is covered, and before reset destroys the
        // flag.
        QVERIFY(!m_events->wrongThread);
        m_events.reset();
    }

    // The profile comes from the user centre, as the login window fills it.
    void userCentreLogin() {
        LoginVerifyResult result;
        CUserDataCenterInterface::GetInstance()->LoginVerify("liu", PasswordDigest("liu12345"), &result);
        QVERIFY(result.ok);
        // An id squeezed into a signed 32-bit integer would come out as -1294967295 instead of
        // 3000000001.
        QCOMPARE(qint64(result.userId), kTeacher);
        m_self->userId = result.userId;
        m_self->userIdText = QString::number(result.userId);
        m_self->nick = QString::fromStdString(result.nick);
        m_self->token = QString::fromStdString(result.token);
        QCOMPARE(m_self->nick, QString("刘老师"));
        // A QVERIFY inside the lambda returns from the lambda only: the failure is recorded, but
        // Expect still waits for its signals. That is why Expect itself is checked as well.
        QVERIFY(Expect([this] { QVERIFY(m_self->StartConnectSvr()); }, {"SvrConnectSucc"}));
        QCOMPARE(m_self->GetConnectState(), 1105);
    }

    void refusedLogins() {
        // The password is right here, so the old version is the sole reason for the refusal.
        QVERIFY(Expect([this] { QVERIFY(Login("liu", "1.1.9")); }, {"LoginNotifyErrorCode 1201"}));
        // "nobody" is not in the seed, so the token is empty; the request is still sent and the
        // refusal comes from the business server.
        QVERIFY(Expect([this] { QVERIFY(Login("nobody", "1.2.0")); }, {"LoginNotifyErrorCode 1301"}));
        // Not logged in: the class list is refused.
        QVERIFY(Expect([this] { QVERIFY(m_self->SendMyClassListRequest(0, 16)); },
                       {"GetMyClassFailureCallBack"}));
    }

    void login() {
        // Also puts back the account, version and token that refusedLogins left in m_self.
        QVERIFY(Expect([this] { QVERIFY(Login("liu", "1.2.0")); }, {"LoginSucc"}));
        // Repeated under the same sign-in, the same answer (a newer sign-in would end the session first).
        QVERIFY(Expect([this] { QVERIFY(m_self->SendLoginRequest(LoginInfo())); }, {"LoginSucc"}));
    }

    void classPages() {
        QVERIFY(
            Expect([this] { QVERIFY(m_self->SendMyClassListRequest(0, 16)); }, {"RequestMyClassList 0 16"}));
        const zq_mainform::ClassItemInfo first = m_events->classes.first();
        QCOMPARE(first.ClassID, kFirstClass);
        QCOMPARE(first.ChatRoomId, kRoomBase);
        QCOMPARE(first.power, 1);
        QCOMPARE(first.freetype, 1);
        QCOMPARE(first.ClassName, QString("1班"));
        QCOMPARE(first.CourseName, QString("物理"));
        QVERIFY(
            Expect([this] { QVERIFY(m_self->SendMyClassListRequest(1, 16)); }, {"RequestMyClassList 1 4"}));
        // The last class is 801 + 20 - 1 = 820, with room 6000000019.
        QCOMPARE(m_events->classes.last().ClassID, kFirstClass + kClassCount - 1);
        QCOMPARE(m_events->classes.last().ChatRoomId, kRoomBase + kClassCount - 1);
        QVERIFY(
            Expect([this] { QVERIFY(m_self->SendMyClassListRequest(2, 16)); }, {"RequestMyClassList 2 0"}));
    }

    void publicCourses() {
        QVERIFY(Expect([this] { QVERIFY(m_self->SendPublicCourseClassRequest(0, 16)); },
                       {"RequestPublicClassList 0 3"}));
        // A reference into the recorder: the next Expect empties the list, so the checks on it
        // come first.
        const auto& list = m_events->classes;
        QCOMPARE(list[0].ClassID, 901);
        // For public courses the class name is the class number within its course and the course
        // name is the title, so class 902 reads "2" and "天文".
        QCOMPARE(list[1].ClassName, QString("2"));
        QCOMPARE(list[1].CourseName, QString("天文"));
        QCOMPARE(list[2].ClassID, 903);
        QCOMPARE(list[2].CourseName, QString("地理"));
        QCOMPARE(list[2].freetype, 1);
        QCOMPARE(list[2].ChatRoomId, qint64(9903));
        QVERIFY(Expect([this] { QVERIFY(m_self->SendPublicCourseClassRequest(1, 16)); },
                       {"RequestPublicClassList 1 0"}));
    }

    void heartbeat() {
        zq_mainform::ClassItemInfo known;
        known.ClassID = kFirstClass + 1;
        QVERIFY(Expect([&] { m_self->SendHeartBeat({known}); }, {"GetHeartBeatClassStatus 1"}));
        QCOMPARE(m_events->beats[0].ClassID, kFirstClass + 1);
        // No lesson has begun yet; the same field is 1 after the start in lessonAndPushStream.
        QCOMPARE(m_events->beats[0].status, 0);
        // Before the lists are in, the user's classes are reported all the same.
        QVERIFY(Expect([&] { m_self->SendHeartBeat({}); },
                       {QString("GetHeartBeatClassStatus %1").arg(kClassCount)}));
    }

    void accessAndEnter() {
        QVERIFY(Expect([this] { QVERIFY(m_self->SendAccessLessonRequest(kFirstClass)); }, {"AccessClass 1"}));
        // Class 999 is not in the seed, and the answer comes through the same signal with another
        // status.
        QVERIFY(Expect([this] { QVERIFY(m_self->SendAccessLessonRequest(999)); }, {"AccessClass 2"}));
        ClassInfo info;
        info.classId = kFirstClass;
        info.chatRoomId = kRoomBase;
        QVERIFY(Expect([&] { QVERIFY(m_self->SendEnterLessonRequest(info, 1)); }, {"EnterClassroom 1"}));
        QCOMPARE(m_events->classInfo.classId, kFirstClass);
        QCOMPARE(m_events->classInfo.classStatus, 0);
        // The server names the class's teacher with no lesson too.
        QCOMPARE(m_events->classInfo.teacherId, QString::number(kTeacher));
    }

    void lessonAndPushStream() {
        // Must come first: the class status 1 in the entry and heartbeat answers below follows
        // from this start.
        QVERIFY(Expect([this] { QVERIFY(m_self->SendStartLessonRequest(kFirstClass, kTeacher, 1, 1)); },
                       {"reportLessonStatus 1"}));
        QVERIFY(Expect([this] { QVERIFY(m_self->SendPushStreamUrlRequest(kFirstClass, kTeacher, 1)); },
                       {"setPushStreamUrl release-801"}));
        QVERIFY(Expect(
            [this] {
                QVERIFY(
                    m_self->SendClassFunctionFlagRequest(kFirstClass, 1, 0, 0, 0, 0, {"rtmp://x", "", ""}));
            },
            {"ClassFuncFlagModifyCallBack"}));
        ClassInfo info;
        info.classId = kFirstClass;
        QVERIFY(Expect([&] { QVERIFY(m_self->SendEnterLessonRequest(info, 1)); }, {"EnterClassroom 1"}));
        QCOMPARE(m_events->classInfo.classStatus, 1);
        QCOMPARE(m_events->classInfo.cameraShared, 1);
        QCOMPARE(m_events->classInfo.teacherId, QString::number(kTeacher));
        zq_mainform::ClassItemInfo item;
        item.ClassID = kFirstClass;
        QVERIFY(Expect([&] { m_self->SendHeartBeat({item}); }, {"GetHeartBeatClassStatus 1"}));
        QCOMPARE(m_events->beats[0].status, 1);
        // This session has entered class 801 twice by now, here and in accessAndEnter, and still
        // counts as one person online.
        QCOMPARE(m_events->beats[0].OnlineNum, 1);
        // A lesson of a class the server does not know is refused.
        QVERIFY(Expect([this] { QVERIFY(m_self->SendStartLessonRequest(999, kTeacher, 1, 1)); },
                       {"RequestStartLessonFailed"}));
    }

    void onMicQueue() {
        // The student is a second client on its own link, while m_self stays the teacher. Answers
        // to the student are read with Next, those to the teacher through Expect.
        Peer student("stud0000-0000-0000-0000-0000stud");
        QVERIFY(student.Connect(m_businessPort));
        QVERIFY(student.Login(kStudent, "stu"));

        // Hand-raising is closed: a raised hand is refused and the queue stays empty.
        ClassStudentOnWheatRequest raise;
        raise.set_classid(kFirstClass);
        raise.set_userid(kStudent);
        raise.set_teacherid(kTeacher);
        raise.set_nickname("小明");
        QVERIFY(student.Send(raise));
        QCOMPARE(ResultOf(student.Next<ClassStudentOnWheatResponse>()), 0);

        QVERIFY(Expect(
            [this] {
                QVERIFY(
                    m_self->SendClassFunctionFlagRequest(kFirstClass, 1, 0, 0, 0, 1, {"rtmp://x", "", ""}));
            },
            {"ClassFuncFlagModifyCallBack"}));
        for (int i = 0; i < 2; ++i) {  // twice: one place in the queue
            QVERIFY(student.Send(raise));
            QCOMPARE(ResultOf(student.Next<ClassStudentOnWheatResponse>()), 1);
        }
        const QString room = QString::number(kFirstClass);
        // One request brings two signals, the queue and then the current speaker. The class id
        // stands in the room's place, and the final 0 means that a student is queued but nobody is
        // on the mic.
        QVERIFY(
            Expect([this] { QVERIFY(m_self->SendOnWheatOrderAndStatusRequest(kFirstClass, kTeacher)); },
                   {"ChatRoomMicListCallBack " + room + " 1", "sendCurrentOnWheatFromSer " + room + " 1 0"}));
        QCOMPARE(m_events->members.front().account_id_, std::to_string(kStudent));
        QCOMPARE(m_events->members.front().nick_, std::string("小明"));

        PushStreamUrlRequest push;
        push.set_classid(kFirstClass);
        push.set_student_uid(kStudent);
        QVERIFY(student.Send(push));
        auto url = student.Next<PushStreamUrlResponse>();
        QVERIFY(url);
        // The class stream name "release-801" is extended with the student's id, so teacher and
        // student push to different streams.
        QCOMPARE(url->pushstreamurl(), std::string("release-801-onwheat-10002"));

        ClassStudentOnWheatSuccessRequest success;
        success.set_classid(kFirstClass);
        success.set_userid(kStudent);
        success.set_teacherid(kTeacher);
        success.set_rtmpurl("rtmp://s");
        QVERIFY(student.Send(success));
        QCOMPARE(ResultOf(student.Next<ClassStudentOnWheatSuccessResponse>()), 1);
        // After the success message the queue still has one entry, but the current id has changed
        // from 0 to 10002.
        QVERIFY(Expect(
            [this] { QVERIFY(m_self->SendOnWheatOrderAndStatusRequest(kFirstClass, kTeacher)); },
            {"ChatRoomMicListCallBack " + room + " 1", "sendCurrentOnWheatFromSer " + room + " 1 10002"}));

        // Sent outside Expect because its answer raises no signal. The status request after it
        // shows the effect: an empty queue is reported with MicListGetStatusCallBack, not with an
        // empty list.
        QVERIFY(m_self->SendOffWheatRequest(kFirstClass, kTeacher, kStudent));
        QVERIFY(Expect([this] { QVERIFY(m_self->SendOnWheatOrderAndStatusRequest(kFirstClass, kTeacher)); },
                       {"MicListGetStatusCallBack"}));
    }

    // The server drops the link mid-session: the client reconnects by itself and carries on without a
    // second login.
    void reconnectResumesSession() {
        auto* business = qobject_cast<BusinessServer*>(m_host.service("business"));
        QVERIFY(business);
        // Cleared before the links are closed, so the frames checked at the end are only those
        // since the drop.
        business->clearRecords();
        QVERIFY(Expect([business] { business->closeConnections(); }, {"SvrConnectSucc"}));
        zq_mainform::ClassItemInfo item;
        item.ClassID = kFirstClass;
        QVERIFY(Expect([&] { m_self->SendHeartBeat({item}); }, {"GetHeartBeatClassStatus 1"}));
        // refusedLogins showed that this request is refused without a login, so a full page here
        // proves that the session was resumed.
        QVERIFY(
            Expect([this] { QVERIFY(m_self->SendMyClassListRequest(0, 16)); }, {"RequestMyClassList 0 16"}));
        for (const BusinessServer::ReceivedFrame& frame : business->receivedFrames())
            QVERIFY(frame.typeName != "LoginRequestMsgV2");
    }

    // A second login of the same account elsewhere ends this session with the offline notice.
    void secondLoginElsewhere() {
        Peer other("othr0000-0000-0000-0000-0000othr");
        QVERIFY(other.Connect(m_businessPort));
        // Cleared by hand, since Expect does not fit: other.Login runs the event loop while it
        // waits, so the notice may arrive before it returns.
        m_events->clear();
        QVERIFY(other.Login(kTeacher, "liu"));
        QTRY_COMPARE(m_events->events, QStringList{"LoginKicOut 您的账号在异地登录"});
        // The session is now treated as not logged in, so this slot has to stay the last one.
        QVERIFY(Expect([this] { QVERIFY(m_self->SendMyClassListRequest(0, 16)); },
                       {"GetMyClassFailureCallBack"}));
    }
};

// Runs the tests under a QCoreApplication, which gives the event loop that queued signals need
// without a display.
QTEST_GUILESS_MAIN(TestSessionServices)
#include "test_session_services.moc"
