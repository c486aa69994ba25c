/*
 * Runs a teacher client in this process and a student client in a child process against one
 * service, and checks what each learns of the other. The tests build on each other in the order
 * they are declared: the first brings both into the room, the next ones use that pair, and the
 * last removes the student. The recorder's counts and the child's output are never reset, so
 * expected numbers include the events of earlier tests. The child takes commands as text lines on
 * its input, and its JSON output is searched by event name.
 */
#include <QTest>

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include "childprocess.h"
#include "chatroomjson.h"
#include "chatroommodule.h"
#include "chatroomrecorder.h"
#include "clientmodule.h"
#include "devserviceshost.h"
#include "hostsignin.h"
#include "imloginstate.h"
#include "imtestlog.h"
#include "log.h"
#include "serviceconfig.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {
constexpr qint64 kRoom = 9501;  // class 501 of the built-in seed: teacher 10001, students 10002 and 10003
// Given as avatar and as headicon on entering, and expected back as the first text of the lesson
// start.
const char* const kTeacherAvatar = "http://127.0.0.1/10001.png";
}  // namespace

// The class chat room end to end with two clients in two processes on kelvora-services' IM service: the
// teacher is this process (its signals reach this thread as they reach the classroom), the student is
// chatroom_peer, which reports its signals as JSON lines.
class TestChatRoomTwoClients : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    // A directory of its own, so that the child finds its service.ini in its working directory
    // apart from this process's files.
    QTemporaryDir m_peerDir;
    DevServicesHost m_host;
    ChatRoomRecorder* m_recorder = nullptr;
    ChildProcess m_peer;
    // Everything the child has printed so far. It is kept whole, which makes the counts from
    // peerEvents running totals.
    QByteArray m_peerOutput;

    // Adds the newly printed output and parses all of it again, so the waiting macros can call it
    // repeatedly. A line that is only half there does not parse, matches no name and is found on a
    // later call once complete.
    QList<QJsonObject> peerEvents(const QString& name) {
        m_peerOutput += m_peer.readAllStandardOutput();
        QList<QJsonObject> out;
        for (const QByteArray& line : m_peerOutput.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value("event").toString() == name) out << event;
        }
        return out;
    }
    QStringList texts(const QJsonObject& event) {
        QStringList out;
        for (const QJsonValue& v : event.value("texts").toArray()) out << v.toString();
        return out;
    }
    // Counts the successful sends to room 9501 by their log text, odd spacing included. It is a
    // running total, so compare it with a value taken before sending.
    int acks() { return LogLines("send message callback  Roomid = 9501  error_code= 200").size(); }

private slots:
    // The host starts first, because the service.ini files are written from it. The configuration
    // is loaded and the recorder made before the modules start, and the login comes last.
    void initTestCase() {
        QString error;
        QVERIFY2(m_host.start(DevServicesHost::defaultSeed(), {"im"}, &error), qPrintable(error));
        QVERIFY(m_host.writeServiceIni(m_work.file("service.ini")));
        QVERIFY(m_host.writeServiceIni(m_peerDir.filePath("service.ini")));
        ServiceConfig::Instance().LoadFrom(m_work.file("service.ini"));
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        m_recorder = new ChatRoomRecorder(this);
        ClientModule::Init();
        QVERIFY(ChatRoomModule::Init());
        ClientModule::Login("10001", SignInOnHost(m_host.service("im"), 10001).toStdString());
        // Login does not hand back its result, so the status is polled for up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn), 10000);
    }

    // Asks the child to quit and kills it only if that takes over 10 seconds. The modules are shut
    // down in the reverse order of their start.
    void cleanupTestCase() {
        if (m_peer.state() != QProcess::NotRunning) {
            m_peer.write("quit\n");
            if (!m_peer.waitForFinished(10000)) m_peer.kill();
        }
        ChatRoomModule::Cleanup();
        ClientModule::Cleanup();
        // Read after the shutdown, so the two counters cover the whole run.
        QCOMPARE(m_recorder->offSdkThread.load(), 0);
        QCOMPARE(m_recorder->offReceiverThread, 0);
    }

    void theTeacherSeesTheStudentEnter() {
        Json::Value ext(Json::objectValue);
        ext["headicon"] = kTeacherAvatar;
        ext["type"] = 2;
        Json::Value info(Json::objectValue);
        info["nick"] = "王老师";
        info["avatar"] = kTeacherAvatar;
        info["notify_ext"] = ChatRoomJson::Write(ext);
        // Has to come before Enter, which takes nothing but the room.
        ChatRoomModule::SetEnterInfo(info);
        ChatRoomModule::Enter(kRoom);
        // The child starts only after the teacher is inside; otherwise the student's entry would
        // not be announced to the teacher.
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count("info"), 1, 10000);
        QCOMPARE(m_recorder->last("info").me.type_, 2);

        m_peer.setWorkingDirectory(m_peerDir.path());
        // The child's error output goes straight to the console and cannot mix with the JSON
        // lines.
        m_peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts from the present environment, so the child keeps settings such as its library
        // paths and gains only the token.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KV_TEST_SIGNIN_TOKEN", SignInOnHost(m_host.service("im"), 10002));
        m_peer.setProcessEnvironment(environment);
        m_peer.start(CHATROOM_PEER, {"10002", QString::number(kRoom), "小明"});
        QVERIFY(m_peer.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(peerEvents("info").size(), 1, 15000);
        QCOMPARE(peerEvents("info").first().value("me").toString(), QString("10002"));

        // The one notification is the student's entry; the teacher is not told of its own.
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count("notify"), 1, 10000);
        const auto in = m_recorder->last("notify").notification;
        QCOMPARE(in.id_, 301);
        QCOMPARE(in.operator_id_, std::string("10002"));
        QCOMPARE(in.operator_nick_, std::string("小明"));
        QCOMPARE(in.ext_, std::string("{\"headicon\":\"http://127.0.0.1/10002.png\",\"type\":0}\n"));
        QCOMPARE(peerEvents("notify").size(), 0);  // nobody entered after the student
    }

    // The teacher sends only "2"; avatar, nick and account are added on the way, so the student
    // can tell who started the lesson.
    void theLessonStartReachesTheStudentWithTheTeachersAccount() {
        ChatRoomModule::SendClassMessage(kRoom, "2");
        QTRY_COMPARE_WITH_TIMEOUT(peerEvents("startLesson").size(), 1, 10000);
        QCOMPARE(texts(peerEvents("startLesson").first()), (QStringList{kTeacherAvatar, "王老师", "10001"}));
    }

    void aTextReachesTheOtherMemberAndNotTheSender() {
        // The line break ends the command.
        m_peer.write("text 大家好\n");
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count("text"), 1, 10000);
        QCOMPARE(m_recorder->last("text").texts, (QStringList{"小明", "大家好"}));
        QVERIFY(m_recorder->last("text").timetag > 0);

        // Earlier sends may have been logged already, so only the increase counts.
        const int before = acks();
        ChatRoomModule::SendTextMessage(kRoom, "同学们好");
        QTRY_COMPARE_WITH_TIMEOUT(peerEvents("text").size(), 1, 10000);
        QCOMPARE(texts(peerEvents("text").first()), (QStringList{"王老师", "同学们好"}));
        // A copy for the sender would have come before its acknowledgement.
        QTRY_COMPARE_WITH_TIMEOUT(acks(), before + 1, 10000);
        // The one text is still the student's from above.
        QCOMPARE(m_recorder->count("text"), 1);
    }

    void aPictureReachesTheOtherMemberWithItsAddress() {
        // Width and height differ, so swapping them would show.
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString path = m_work.file("课堂.png");
        QVERIFY(picture.save(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved file's bytes are the reference for the hash, the size and the download.
        const QByteArray content = file.readAll();

        ChatRoomModule::SendImageMessage(kRoom, path);
        QTRY_COMPARE_WITH_TIMEOUT(peerEvents("image").size(), 1, 15000);
        const QStringList image = texts(peerEvents("image").first());
        QCOMPARE(image.first(), QString("王老师"));
        // The attachment arrives as JSON text with a line break at its end, and is parsed from
        // that below.
        QVERIFY(image.last().endsWith('\n'));
        const QJsonObject attach = QJsonDocument::fromJson(image.last().toUtf8()).object();
        QCOMPARE(attach.value("md5").toString(),
                 QString(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        QCOMPARE(attach.value("ext").toString(), QString(".png"));
        QCOMPARE(attach.value("w").toInt(), 4);
        QCOMPARE(attach.value("h").toInt(), 3);
        QCOMPARE(attach.value("size").toInt(), content.size());
        const QUrl url(attach.value("url").toString());
        QCOMPARE(url.scheme(), QString("http"));
        QCOMPARE(url.host(), QString("127.0.0.1"));

        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(url));
        // The wait runs the event loop, without which the download would not move.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), content);
        delete reply;
    }

    // The refusal goes back to the student who asked, and the teacher gets no exit event.
    void aStudentsKickIsRefused() {
        m_peer.write("kick 10001\n");
        QTRY_COMPARE_WITH_TIMEOUT(peerEvents("kickReply").size(), 1, 10000);
        QCOMPARE(peerEvents("kickReply").first().value("code").toInt(), 403);
        QCOMPARE(m_recorder->count("exit"), 0);
    }

    void theTeachersKickRemovesTheStudent() {
        ChatRoomModule::KickMember(kRoom, "10002", "");
        // The second notification in total: the first was the student's entry.
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count("notify"), 2, 10000);
        const auto kicked = m_recorder->last("notify").notification;
        QCOMPARE(kicked.id_, 313);
        QCOMPARE(kicked.operator_id_, std::string("10001"));
        QCOMPARE(kicked.target_ids_, std::list<std::string>{"10002"});
        QCOMPARE(kicked.target_nick_, std::list<std::string>{"小明"});
        QTRY_COMPARE_WITH_TIMEOUT(peerEvents("exit").size(), 1, 10000);
        QCOMPARE(peerEvents("exit").first().value("number").toInt(), 2);
        QCOMPARE(peerEvents("exit").first().value("room").toInt(), int(kRoom));
        // The log line may come later than the notification, so it is waited for as well.
        QTRY_VERIFY(
            !LogLines("asynchronous kick out member callback    Roomid =9501 errorcode=200").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChatRoomTwoClients)
#include "test_chatroom_twoclients.moc"
