#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

#include "childprocess.h"
#include "czegosdkcallbacksignal.h"
#include "czegosdkinterface.h"
#include "devserviceshost.h"
#include "livecontrol.h"
#include "log.h"
#include "mediaserviceshost.h"
#include "serviceconfig.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {
CZegoSDKInterface* Sdk() { return CZegoSDKInterface::Instance(); }

// Play-state reports the stand-in SDK of this process delivered for a stream: their states, in order.
QStringList PlayStates(const std::string& stream) {
    QStringList states;
    for (const LiveCallback& c : LiveControl::Callbacks())
        if (c.name == "OnPlayStateUpdate" && c.args.at(3) == stream)
            states << QString::fromStdString(c.args.at(2));
    return states;
}
}  // namespace

// The student's classroom as far as the live stream goes: a failed teacher stream is asked for again after
// 2000 ms, for as long as it fails.
class StudentClassroom : public QObject {
    Q_OBJECT
public:
    int replays = 0;
    QStringList logins;

public slots:
    void slot_ZegoLoginChannelStatus(std::string classId, bool success) {
        logins << QString("%1 %2").arg(classId.c_str()).arg(success);
    }
    void slot_ZegoReplayStream(std::string classId, std::string streamId, uint) {
        if (classId != "501") return;
        ++replays;
        QByteArray stream = QByteArray::fromStdString(streamId);
        QTimer::singleShot(2000, this, [stream] { Sdk()->PlayStream(stream.constData(), 0); });
    }
};

class TestLiveStreaming : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    DevServicesHost m_host;
    ClassSessions m_members;  // the live service admits class members with a business session
    StudentClassroom m_student;
    ChildProcess m_teacher;
    QByteArray m_teacherOutput;

    void startTeacher() {
        m_teacherOutput.clear();
        m_teacher.setWorkingDirectory(m_work.path());
        m_teacher.setProcessChannelMode(QProcess::MergedChannels);
        // The teacher's sign-in token, as its own client would hold it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KV_TEST_SIGNIN_TOKEN", m_members.teacher.token());
        m_teacher.setProcessEnvironment(environment);
        m_teacher.start(LIVE_TEACHER, {"501", "10001"});
        QVERIFY(m_teacher.waitForStarted());
    }
    bool teacherSaid(const QByteArray& text) {
        m_teacherOutput += m_teacher.readAll();
        return m_teacherOutput.contains(text);
    }
    void stopTeacher() {
        if (m_teacher.state() == QProcess::NotRunning) return;
        m_teacher.kill();
        m_teacher.waitForFinished();
    }
    // A callback is recorded as the SDK thread starts to deliver it: what it changes is seen only once that
    // thread has run everything due.
    void waitForTheSdkThread() {
        auto drained = std::make_shared<std::atomic<bool>>(false);
        LiveControl::Inject([drained](ZEGO::AV::IZegoLiveCallback*) { *drained = true; });
        QTRY_VERIFY(drained->load());
    }

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        QString error;
        QVERIFY2(m_host.start(DevServicesHost::defaultSeed(), {"usercentre", "business", "live"}, &error),
                 qPrintable(error));
        QVERIFY(m_members.login(m_host, m_work.file("service.ini")));
        QVERIFY(m_members.teacher.setLesson(501, 1));
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
        QVERIFY(Sdk()->InitZego());
        QVERIFY(LiveControl::State().serviceMode);
        CZegoSDKCallBackSignal* events = CZegoSDKCallBackSignal::Instance();
        connect(events, &CZegoSDKCallBackSignal::signal_ZegoLoginChannelStatus, &m_student,
                &StudentClassroom::slot_ZegoLoginChannelStatus, Qt::BlockingQueuedConnection);
        connect(events, &CZegoSDKCallBackSignal::signal_ZegoReplayStream, &m_student,
                &StudentClassroom::slot_ZegoReplayStream, Qt::BlockingQueuedConnection);
        Sdk()->SetUser("10002", "小明", m_members.student.token());
        Sdk()->SetPublishRole(0);
        Sdk()->SetWantTeacherStream(true);
        Sdk()->SetChannelId(501);
    }
    void cleanupTestCase() { stopTeacher(); }

    void studentWaitsForTheTeacherThenPlays() {
        QVERIFY(Sdk()->LoginChannel("501", 1));
        QTRY_COMPARE(m_student.logins, QStringList({"501 1"}));
        // Nobody publishes yet: the play fails and the classroom asks again, and again.
        QTRY_VERIFY_WITH_TIMEOUT(m_student.replays >= 2, 15000);
        QCOMPARE(PlayStates("release-501").first(), QString::number(kLiveErrStreamNotFound));
        QVERIFY(!Sdk()->IsTeacherPlaying());

        startTeacher();
        QTRY_VERIFY_WITH_TIMEOUT(teacherSaid("published rtmp://127.0.0.1:"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(Sdk()->IsTeacherPlaying(), 20000);
        QCOMPARE(PlayStates("release-501").last(), QString("0"));
        QCOMPARE(LiveControl::State().plays, std::vector<std::string>{"release-501"});

        // The teacher's converted frames reach its SDK's external capture client.
        m_teacher.write("frames 5\n");
        QTRY_VERIFY_WITH_TIMEOUT(teacherSaid("frames 5"), 10000);
    }

    void stoppingThePublishStopsThePlayer() {
        int replays = m_student.replays;
        m_teacher.write("stop\n");
        QTRY_VERIFY_WITH_TIMEOUT(PlayStates("release-501").endsWith("1"), 10000);
        QVERIFY(LiveControl::State().plays.empty());
        // A stream that had played and then stopped is not asked for again.
        waitForTheSdkThread();
        QCOMPARE(m_student.replays, replays);
    }

    // A teacher whose process dies fails the play rather than stopping it: the classroom asks again every
    // 2 s while nobody publishes, and the teacher's return brings the play back by itself.
    void droppedTeacherIsPlayedAgainOnReturn() {
        stopTeacher();
        startTeacher();
        QTRY_VERIFY_WITH_TIMEOUT(teacherSaid("published"), 20000);
        QVERIFY(Sdk()->PlayStream("release-501", 0));
        QTRY_VERIFY_WITH_TIMEOUT(Sdk()->IsTeacherPlaying(), 10000);
        const int stops = PlayStates("release-501").count("1");
        const int replays = m_student.replays;

        stopTeacher();  // killed: its connection drops, the service cleans up after it
        QTRY_VERIFY_WITH_TIMEOUT(PlayStates("release-501").contains(QString::number(kLiveErrStreamLost)),
                                 10000);
        QVERIFY(LiveControl::State().plays.empty());
        waitForTheSdkThread();
        QVERIFY(!Sdk()->IsTeacherPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(m_student.replays >= replays + 2, 15000);
        QCOMPARE(PlayStates("release-501").last(), QString::number(kLiveErrStreamNotFound));

        startTeacher();
        QTRY_VERIFY_WITH_TIMEOUT(Sdk()->IsTeacherPlaying(), 20000);
        QCOMPARE(PlayStates("release-501").last(), QString("0"));
        QCOMPARE(LiveControl::State().plays, std::vector<std::string>{"release-501"});
        QCOMPARE(PlayStates("release-501").count("1"), stops);
    }
};

QTEST_GUILESS_MAIN(TestLiveStreaming)
#include "test_livestreaming.moc"
