/*
 * Drives the live SDK wrapper against the simulated SDK behind LiveControl and checks the SDK
 * calls it makes, the signals it emits and its own login, publish and play flags. Callbacks run on
 * the SDK thread and their signals reach the Recorder through blocking connections, so the test
 * thread has to keep its event loop turning while it waits. The wrapper is a singleton that
 * nothing rebuilds between tests: Qt Test runs the slots in the order they are declared, and
 * several start from the login, role or publish the one before left behind.
 */
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <memory>

#include "czegosdkcallbacksignal.h"
#include "czegosdkinterface.h"
#include "livecontrol.h"
#include "log.h"
#include "serviceconfig.h"
#include "tempworkdir.h"

using ZEGO::AV::IZegoLiveCallback;

namespace {
CZegoSDKInterface* Sdk() { return CZegoSDKInterface::Instance(); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

QStringList Names(const std::vector<LiveCall>& calls) {
    QStringList names;
    for (const LiveCall& call : calls) names << Q(call.function);
    return names;
}

// Arguments of one recorded call, the last one unless an index is given. A function with no
// recorded call gives an empty list; an index past the recorded calls throws, since at() checks
// it.
QStringList Args(const std::string& function, int index = -1) {
    auto all = LiveControl::CallArgs(function);
    if (all.empty()) return {};
    const auto& args = index < 0 ? all.back() : all.at(static_cast<size_t>(index));
    QStringList out;
    for (const std::string& a : args) out << Q(a);
    return out;
}
}  // namespace

// Stands in for the classroom window: every signal through a blocking queued connection, as the window wires
// them.
class Recorder : public QObject {
    Q_OBJECT
public:
    QStringList events;
    // Starts at the opposite of what the login test expects, so a slot that did not run cannot
    // pass for one that saw the flag unset.
    bool loggedInDuringLoginSlot = true;
    bool publishingDuringStartSlot = false;
    bool leaveInLoginSlot = false;

public slots:
    void slot_ZegoLoginChannelStatus(std::string classId, bool success) {
        events << QString("login %1 %2").arg(Q(classId)).arg(success);
        // The SDK thread waits inside its emit while this runs, so the flag is read as the wrapper
        // had it when it signalled.
        loggedInDuringLoginSlot = Sdk()->IsLoggedIn();
        // The window may leave the class (a lesson end, a share ended) while it handles the answer.
        if (leaveInLoginSlot) Sdk()->LogoutChannel();
    }
    void slot_ZegoStartPublishStatus(std::string classId, std::string streamId, bool success) {
        events << QString("publish %1 %2 %3").arg(Q(classId), Q(streamId)).arg(success);
        publishingDuringStartSlot = Sdk()->IsPublishing();
    }
    void slot_ZegoStopPublishStatus(std::string classId, std::string streamId) {
        events << QString("stopped %1 %2").arg(Q(classId), Q(streamId));
    }
    void slot_ZegoReplayStream(std::string classId, std::string streamId, uint view) {
        events << QString("replay %1 %2 %3").arg(Q(classId), Q(streamId)).arg(view);
    }
    void slot_TeacherSendStreamUrl(std::string rtmp, std::string flv, std::string hls) {
        events << QString("teacher urls [%1] [%2] [%3]").arg(Q(rtmp), Q(flv), Q(hls));
    }
    void slot_StudentSendStreamUrl(std::string rtmp, std::string flv, std::string hls) {
        events << QString("student urls [%1] [%2] [%3]").arg(Q(rtmp), Q(flv), Q(hls));
    }
};

class TestZegoWrapper : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    // Lives on the test thread, as a blocking queued connection needs: a receiver on the emitting
    // thread would deadlock.
    Recorder m_recorder;
    std::atomic<int> m_emitsOffSdkThread{0};

    // Runs a callback on the SDK thread and waits (serving the blocking signals) until it has returned.
    bool injectAndWait(std::function<void(IZegoLiveCallback*)> inject) {
        // Shared rather than on the stack: after a timeout this method returns while the injected
        // call may still run and set the flag.
        auto done = std::make_shared<std::atomic<bool>>(false);
        LiveControl::Inject([inject, done](IZegoLiveCallback* callback) {
            inject(callback);
            *done = true;
        });
        // qWaitFor processes events while it polls. Blocking the thread instead would hang both
        // sides, as the callback may be waiting for a Recorder slot to run on this very thread.
        // False means the callback had not returned within 5 seconds.
        return QTest::qWaitFor([done] { return done->load(); }, 5000);
    }
    bool playState(int state, const char* stream) {
        // The capture copies the pointer, not the text, so the caller's string has to live until
        // the wait is over.
        return injectAndWait([=](IZegoLiveCallback* c) { c->OnPlayStateUpdate("u", "501", state, stream); });
    }
    // Gives a test empty scripts, records and events. The wrapper keeps its login, role, ids and
    // flags.
    void reset() {
        LiveControl::ClearScripts();
        LiveControl::ClearRecords();
        m_recorder.events.clear();
    }
    // Lets everything the SDK thread has due now run (its blocking signals served meanwhile).
    void drain() {
        // The empty callback queues behind the work already due, so its return shows that this
        // work is finished.
        QVERIFY(injectAndWait([](IZegoLiveCallback*) {}));
    }
    // Joins channel 501 in a role and waits until the wrapper has done what follows the login.
    void joinAs(int role, const char* publishStream = "release-501") {
        m_recorder.events.clear();
        // Play callbacks are counted over the whole record, so the wait below needs the number
        // from before this login.
        int plays = LiveControl::CallbackCount("OnPlayStateUpdate");
        Sdk()->SetPublishRole(role);
        Sdk()->SetPublishStreamId(publishStream);
        Sdk()->SetExternalCaptureActive(role == 1);
        Sdk()->SetWantTeacherStream(role != 1);
        Sdk()->SetChannelId(501);
        // QVERIFY returns from this helper alone: a failure in here marks the test failed, but the
        // caller goes on.
        QVERIFY(Sdk()->LoginChannel("501", 1));
        if (role == 1) {
            QTRY_COMPARE(m_recorder.events.size(), 3);  // login, publish, addresses
        } else {
            // A successful play adds no event, so the wait is for the play callback count to grow.
            // The drain then makes sure that the wrapper has finished handling that callback.
            QTRY_VERIFY(LiveControl::CallbackCount("OnPlayStateUpdate") > plays);
            drain();
        }
        QVERIFY(m_recorder.events.contains("login 501 1"));
    }
    // Flushes first, since the lines to look for may still be waiting to be written. A file that
    // cannot be opened reads as empty text. Lines of earlier tests are in the log too.
    static QString LogText() {
        LogFlush();
        QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        m_work.write("service.ini", "[service]\nLiveAppId=12345\nLiveAppSign=" + QByteArray(64, 'a') + "\n");
        ServiceConfig::Instance().LoadFrom("service.ini");
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
        CZegoSDKCallBackSignal* s = CZegoSDKCallBackSignal::Instance();
        // With a plain queued connection the SDK thread would run on past the signal, and the
        // flags the Recorder samples would be a matter of chance.
        auto blocking = Qt::BlockingQueuedConnection;
        connect(s, &CZegoSDKCallBackSignal::signal_ZegoLoginChannelStatus, &m_recorder,
                &Recorder::slot_ZegoLoginChannelStatus, blocking);
        connect(s, &CZegoSDKCallBackSignal::signal_ZegoStartPublishStatus, &m_recorder,
                &Recorder::slot_ZegoStartPublishStatus, blocking);
        connect(s, &CZegoSDKCallBackSignal::signal_ZegoStopPublishStatus, &m_recorder,
                &Recorder::slot_ZegoStopPublishStatus, blocking);
        connect(s, &CZegoSDKCallBackSignal::signal_ZegoReplayStream, &m_recorder,
                &Recorder::slot_ZegoReplayStream, blocking);
        connect(s, &CZegoSDKCallBackSignal::signal_TeacherSendStreamUrl, &m_recorder,
                &Recorder::slot_TeacherSendStreamUrl, blocking);
        connect(s, &CZegoSDKCallBackSignal::signal_StudentSendStreamUrl, &m_recorder,
                &Recorder::slot_StudentSendStreamUrl, blocking);
        // A direct connection runs in the emitting thread, so this can tell which thread that is.
        // It adds 1 for a login signal that comes from another thread than the SDK's.
        connect(
            s, &CZegoSDKCallBackSignal::signal_ZegoLoginChannelStatus, this,
            [this] { m_emitsOffSdkThread += !LiveControl::OnSdkThread(); }, Qt::DirectConnection);
        Sdk()->SetUser("10001", "王老师");
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"hw:0", "内置麦克风"}, {"hw:1", "USB 麦克风"}});
        LiveControl::SetDevices(LiveDeviceKind::AudioOutput, {{"out:0", "扬声器"}});
        LiveControl::SetDevices(LiveDeviceKind::Video, {{"/dev/video0", "摄像头"}});
    }

    // Has to come before the first successful set-up, which is done once for the whole run. Each
    // refusal ends its attempt before InitSDK, and the next test shows that a failed attempt does
    // not block a later one.
    void initFailsWhenTheSdkRefusesItsSetUp() {
        LiveControl::RefuseNext("SetLogLevel", 1);
        QVERIFY(!Sdk()->InitZego());
        LiveControl::RefuseNext("SetCallback", 1);
        QVERIFY(!Sdk()->InitZego());
        QCOMPARE(LiveControl::CallCount("InitSDK"), 0);
    }

    void initRunsOnceInOrder() {
        reset();
        QVERIFY(Sdk()->InitZego());
        // The second call succeeds without touching the SDK again: the list below is a single
        // round of calls.
        QVERIFY(Sdk()->InitZego());
        QCOMPARE(Names(LiveControl::Calls()),
                 QStringList({"SetLogLevel", "SetCallback", "SetVideoCaptureFactory", "SetUseTestEnv",
                              "InitSDK", "SetVideoBitrate", "SetVideoFPS", "SetVideoEncoderRateControlConfig",
                              "GetAudioDeviceList", "GetAudioDeviceList", "GetVideoDeviceList"}));
        QCOMPARE(Args("SetLogLevel"), QStringList({"4", "./"}));
        QCOMPARE(Args("InitSDK"), QStringList({"12345", "signature of 32 bytes"}));
        QCOMPARE(Args("SetVideoBitrate"), QStringList({"1000000"}));
        QCOMPARE(Args("SetVideoFPS"), QStringList({"15"}));
        QCOMPARE(Args("SetVideoEncoderRateControlConfig"), QStringList({"2", "34"}));
        QVERIFY(LiveControl::State().initialised);
        QVERIFY(!LogText().contains(QByteArray(64, 'a')));
    }

    void devicesAndVolumes() {
        reset();
        QString id = "unchanged";
        Sdk()->DeviceIdByName(0, "USB 麦克风", &id);
        QCOMPARE(id, QString("hw:1"));
        Sdk()->DeviceIdByName(1, "扬声器", &id);
        QCOMPARE(id, QString("out:0"));
        Sdk()->DeviceIdByName(2, "摄像头", &id);
        QCOMPARE(id, QString("/dev/video0"));
        // A name not found among the devices of that kind leaves the output alone, so the id from
        // the lookup before is still there.
        Sdk()->DeviceIdByName(0, "扬声器", &id);  // not an input
        QCOMPARE(id, QString("/dev/video0"));

        // Until a microphone is chosen the volume goes to the SDK with a null device id, recorded
        // as "(null)". After SetAudioDevice it goes with "hw:1".
        Sdk()->SetMicVolume(40);
        QCOMPARE(Args("SetMicDeviceVolume"), QStringList({"(null)", "40"}));
        Sdk()->SetAudioDevice(0, "hw:1");
        QCOMPARE(Args("SetAudioDevice"), QStringList({"0", "hw:1"}));
        Sdk()->SetMicVolume(60);
        QCOMPARE(Args("SetMicDeviceVolume"), QStringList({"hw:1", "60"}));
        Sdk()->SetAudioDevice(1, "");
        QCOMPARE(Args("SetAudioDevice"), QStringList({"1", "(null)"}));
        int count = 0;
        ZEGO::AV::DeviceInfo* outputs = Sdk()->GetAudioDeviceList(1, count);
        QCOMPARE(count, 1);
        QCOMPARE(QString::fromUtf8(outputs[0].szDeviceName), QString("扬声器"));
    }

    void loginFailureIsReported() {
        reset();
        // The request itself is accepted, so LoginChannel returns true; the failure with code 88
        // arrives in the callback.
        LiveControl::FailNext(LiveOp::Login, 1, 88);
        // Role 0 goes on to play after a login, which gives the PlayStream count of 0 its meaning.
        Sdk()->SetPublishRole(0);
        QVERIFY(Sdk()->LoginChannel("501", 1));
        QTRY_COMPARE(m_recorder.events, QStringList({"login 501 0"}));
        QVERIFY(!Sdk()->IsLoggedIn());
        QCOMPARE(LiveControl::CallCount("PlayStream"), 0);
        QTRY_VERIFY(LogText().contains("login channel: 501 failed (errcode:88)"));
    }

    // Leaves the wrapper logged in and publishing as teacher on 501, where the next test starts.
    void teacherLoginThenPublish() {
        reset();
        joinAs(1);
        QCOMPARE(m_recorder.events[0], QString("login 501 1"));
        QCOMPARE(m_recorder.events[1], QString("publish 501 release-501 1"));
        QCOMPARE(m_recorder.events[2], QString("teacher urls [rtmp://simulated.invalid/live/release-501] "
                                               "[http://simulated.invalid/live/release-501.flv] "
                                               "[http://simulated.invalid/live/release-501.m3u8]"));
        // The window's login slot runs before the flag is set, its publish slot after.
        QVERIFY(!m_recorder.loggedInDuringLoginSlot);
        QVERIFY(m_recorder.publishingDuringStartSlot);
        QCOMPARE(m_emitsOffSdkThread.load(), 0);
        QCOMPARE(Args("LoginChannel"), QStringList({"10001", "王老师", "501", "1"}));
        QCOMPARE(Args("EnableMic"), QStringList({"true"}));
        QCOMPARE(Args("EnableMixSystemPlayout"), QStringList({"true"}));
        QCOMPARE(Args("EnableCamera"), QStringList({"true"}));
        QCOMPARE(Args("StartPublish"), QStringList({"test", "release-501", "(null)", "0", "0", "0"}));
        QVERIFY(LiveControl::State().captureRunning);
        std::string rtmp;
        Sdk()->StreamUrls(&rtmp, nullptr, nullptr);
        QCOMPARE(Q(rtmp), QString("rtmp://simulated.invalid/live/release-501"));
    }

    // A new login while publishing stops the old publish and starts the new one under the same stream id.
    void reloginWhilePublishingKeepsTheStreamId() {
        reset();
        QVERIFY(Sdk()->LoginChannel("501", 1));
        QTRY_COMPARE(m_recorder.events.size(), 3);
        // The filter keeps names that contain "Channel" or end in "Publish", leaving out EnableMic
        // and the like. What remains shows the old login given up before the new one is asked for,
        // and the old publish stopped before the new one starts.
        QCOMPARE(Names(LiveControl::Calls()).filter(QRegularExpression("Channel|Publish$")),
                 QStringList({"LogoutChannel", "LoginChannel", "StopPublish", "StartPublish"}));
        QCOMPARE(Args("StartPublish").at(1), QString("release-501"));
        QCOMPARE(Q(Sdk()->PublishStreamId()), QString("release-501"));
        QVERIFY(Sdk()->IsPublishing());
    }

    // The answer to the logout of an earlier login arrives after the new login succeeded: it changes nothing.
    void lateLogoutAnswerKeepsTheNewLogin_data() {
        QTest::addColumn<bool>("explicitLogout");
        QTest::addColumn<QString>("channel");
        QTest::newRow("login to another channel") << false << "502";
        QTest::newRow("logout, then login to the same channel") << true << "501";
    }
    void lateLogoutAnswerKeepsTheNewLogin() {
        QFETCH(bool, explicitLogout);
        QFETCH(QString, channel);
        reset();
        // The logout answer takes 300 ms, so the new login is answered first and the old answer
        // arrives after it.
        LiveControl::SetDelay(LiveOp::Logout, 300);
        if (explicitLogout) QVERIFY(Sdk()->LogoutChannel());
        QVERIFY(Sdk()->LoginChannel(channel.toUtf8().constData(), 1));
        QTRY_VERIFY(Sdk()->IsPublishing());
        // The callback being counted is not enough, as the wrapper may still be handling it; the
        // drain lets that end before the flags are checked.
        QTRY_COMPARE(LiveControl::CallbackCount("OnLogoutChannel"), 1);
        drain();
        QVERIFY(Sdk()->IsLoggedIn());
        QVERIFY(Sdk()->IsPublishing());
        LiveControl::SetDelay(LiveOp::Logout, 0);
        // Back to publishing on 501, from where the next row starts.
        joinAs(1);
    }

    // Leaving before the channel login is answered, or while the window handles its answer: the success
    // logs out and starts nothing.
    void leavingBeforeTheLoginIsAnswered_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("inSlot");
        QTest::newRow("student") << 0 << false;
        QTest::newRow("teacher") << 1 << false;
        QTest::newRow("student, in the login slot") << 0 << true;
        QTest::newRow("teacher, in the login slot") << 1 << true;
    }
    void leavingBeforeTheLoginIsAnswered() {
        QFETCH(int, role);
        QFETCH(bool, inSlot);
        reset();
        // An earlier login is given up first, and the second reset drops its records, so that the
        // one logout expected below belongs to the login under test.
        if (Sdk()->IsLoggedIn()) {
            QVERIFY(Sdk()->LogoutChannel());
            QTRY_COMPARE(LiveControl::State().channelState, 0);
            reset();
        }
        LiveControl::SetDelay(LiveOp::Login, 300);
        Sdk()->SetPublishRole(role);
        Sdk()->SetWantTeacherStream(role != 1);
        Sdk()->SetPublishStreamId("release-501");
        QVERIFY(Sdk()->LoginChannel("501", 1));
        if (inSlot)
            m_recorder.leaveInLoginSlot = true;
        else
            QVERIFY(Sdk()->LogoutChannel());
        QTRY_COMPARE(LiveControl::CallCount("LogoutChannel"), 1);
        QTRY_COMPARE(LiveControl::State().channelState, 0);
        drain();
        // Cleared once nothing is pending, or the slot would leave the joinAs login below as well.
        m_recorder.leaveInLoginSlot = false;
        QVERIFY(!Sdk()->IsLoggedIn());
        // A login left before its answer is not reported to the window. One left in the slot has
        // been reported already, and nothing follows it.
        QCOMPARE(m_recorder.events, inSlot ? QStringList({"login 501 1"}) : QStringList());
        QCOMPARE(LiveControl::CallCount("PlayStream"), 0);
        QCOMPARE(LiveControl::CallCount("StartPublish"), 0);
        LiveControl::SetDelay(LiveOp::Login, 0);
        // The next login is not taken for one that was left.
        joinAs(role);
    }

    // Relies on the teacher role from the last row before it. An empty list gives an empty address
    // in its place while the others are still delivered.
    void emptyAddressLists() {
        reset();
        LiveControl::SetPublishAddresses({}, {"http://h/x.flv"}, {});
        QVERIFY(Sdk()->LoginChannel("501", 1));
        QTRY_VERIFY(m_recorder.events.contains("teacher urls [] [http://h/x.flv] []"));
        drain();
    }

    void publishFailureAndStop() {
        reset();
        // State 1 is reported as a stop, 1004 further down as a failed publish. The failure is
        // reported although nothing is being published any more, because the wrapper is still
        // logged in.
        injectAndWait(
            [](IZegoLiveCallback* c) { c->OnPublishStateUpdate("u", "501", 1, "release-501", {}); });
        QVERIFY(!Sdk()->IsPublishing());
        injectAndWait(
            [](IZegoLiveCallback* c) { c->OnPublishStateUpdate("u", "501", 1004, "release-501", {}); });
        QCOMPARE(m_recorder.events, QStringList({"stopped 501 release-501", "publish 501 release-501 0"}));
        // While not logged in a failure is only logged.
        QVERIFY(Sdk()->LogoutChannel());
        injectAndWait(
            [](IZegoLiveCallback* c) { c->OnPublishStateUpdate("u", "501", 1004, "release-501", {}); });
        QCOMPARE(m_recorder.events.size(), 2);
        QTRY_VERIFY(
            LogText().contains("channel: 501 publish failed (errcode:1004) ---- login channel 501 failed"));
    }

    void studentLoginThenPlay() {
        reset();
        Sdk()->SetUser("10002", "小明");
        joinAs(0);
        QCOMPARE(m_recorder.events, QStringList({"login 501 1"}));
        QCOMPARE(Args("PlayStream"), QStringList({"release-501", "0"}));
        QTRY_VERIFY(LogText().contains("login channel: 501 success, start play stream: 501"));
    }

    // A replay is asked for when the class's teacher stream is wanted and has failed, or has
    // stopped without having played. The stream id decides as well: "release-501" counts for
    // channel 501, while "501-release", "release-777" and the on-mic "release-501-onwheat-10002"
    // do not.
    void replayRules_data() {
        QTest::addColumn<bool>("playedBefore");
        QTest::addColumn<bool>("want");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<bool>("replay");
        QTest::newRow("stopped after playing") << true << true << 1 << "release-501" << false;
        QTest::newRow("stopped before playing") << false << true << 1 << "release-501" << true;
        QTest::newRow("failed after playing") << true << true << 1004 << "release-501" << true;
        QTest::newRow("failed, not wanted") << true << false << 1004 << "release-501" << false;
        QTest::newRow("playing") << false << true << 0 << "release-501" << false;
        QTest::newRow("on-mic stream failed")
            << false << true << 1004 << "release-501-onwheat-10002" << false;
        QTest::newRow("channel id at the start") << false << true << 1004 << "501-release" << false;
        QTest::newRow("another class") << false << true << 1004 << "release-777" << false;
    }
    void replayRules() {
        QFETCH(bool, playedBefore);
        QFETCH(bool, want);
        QFETCH(int, state);
        QFETCH(QString, stream);
        QFETCH(bool, replay);
        // The stream is not wanted during the preparation, so a prepared failure cannot ask for a
        // replay itself. State 0 marks the teacher as playing, 1004 as not playing.
        Sdk()->SetWantTeacherStream(false);
        QVERIFY(playState(playedBefore ? 0 : 1004, "release-501"));
        QCOMPARE(Sdk()->IsTeacherPlaying(), playedBefore);
        reset();
        Sdk()->SetWantTeacherStream(want);
        QByteArray id = stream.toUtf8();
        QVERIFY(playState(state, id.constData()));
        QCOMPARE(m_recorder.events, replay ? QStringList({"replay 501 " + stream + " 0"}) : QStringList());
        // A failure ends the playing flag even when no replay follows, as in "failed, not wanted".
        if (state > 1 && stream == "release-501") QVERIFY(!Sdk()->IsTeacherPlaying());
        // Put back because the next test logs in without setting it and expects a play to be
        // tried.
        Sdk()->SetWantTeacherStream(true);
    }

    void playRefusedAtLoginIsNotLoggedAsStarted() {
        reset();
        // The line break tells the two log lines apart: without it this text would be found in the
        // longer line as well. Earlier tests have logged such lines, hence the comparison with the
        // counts from before.
        const QString success = "login channel: 501 success\n";
        const QString started = "login channel: 501 success, start play stream";
        QString before = LogText();
        LiveControl::RefuseNext("PlayStream", 1);
        QVERIFY(Sdk()->LoginChannel("501", 1));
        QTRY_COMPARE(m_recorder.events, QStringList({"login 501 1"}));
        QTRY_COMPARE(LogText().count(success), before.count(success) + 1);
        QCOMPARE(LogText().count(started), before.count(started));
    }

    void stopPlayStreamOnlyStopsThePlayingTeacherStream() {
        reset();
        QVERIFY(playState(0, "release-501"));
        // Another class's id is accepted and ignored: true comes back and no SDK call is made.
        QVERIFY(Sdk()->StopPlayStream("777"));
        QCOMPARE(LiveControl::CallCount("StopPlayStream"), 0);
        // Gives the stop something to clear, as stopping the playing class also empties the
        // channel id.
        Sdk()->SetChannelId(501);
        QVERIFY(Sdk()->StopPlayStream("501"));
        QCOMPARE(Args("StopPlayStream"), QStringList({"release-501"}));
        QCOMPARE(Sdk()->ChannelId(), std::string());
        QVERIFY(!Sdk()->IsTeacherPlaying());
        QVERIFY(Sdk()->StopPlayStream("501"));
        QCOMPARE(LiveControl::CallCount("StopPlayStream"), 1);
    }

    void onMicStudentPublishesSoundOnly() {
        Sdk()->SetChannelId(501);
        joinAs(1);
        reset();
        QVERIFY(Sdk()->StartStudentPublish("release-501-onwheat-10002"));
        // Two events, the publish and the addresses: changing to the student's stream needs no new
        // login.
        QTRY_COMPARE(m_recorder.events.size(), 2);
        QCOMPARE(m_recorder.events[0], QString("publish 501 release-501-onwheat-10002 1"));
        QVERIFY(m_recorder.events[1].startsWith("student urls [rtmp://"));
        QCOMPARE(Names(LiveControl::Calls()),
                 QStringList(
                     {"StopPublish", "EnableMic", "EnableMixSystemPlayout", "EnableCamera", "StartPublish"}));
        QCOMPARE(Args("EnableMixSystemPlayout"), QStringList({"false"}));
        QCOMPARE(Args("EnableCamera"), QStringList({"false"}));
        QCOMPARE(Args("StartPublish"),
                 QStringList({"test", "release-501-onwheat-10002", "(null)", "0", "0", "0"}));
        // StartStudentPublish itself sets the role to 0 and switches external capture off; the
        // test sets neither.
        QCOMPARE(Sdk()->PublishRole(), 0);
        QVERIFY(!Sdk()->IsExternalCaptureActive());
        QVERIFY(!LiveControl::State().captureRunning);
    }

    void failedLogout() {
        reset();
        QVERIFY(Sdk()->IsPublishing());
        LiveControl::FailNext(LiveOp::Logout, 1, 55);
        QVERIFY(Sdk()->LogoutChannel());
        // The login flag drops with the request, without waiting for the answer. The publish may
        // end later, so it is polled.
        QVERIFY(!Sdk()->IsLoggedIn());
        QTRY_VERIFY(!Sdk()->IsPublishing());
        QTRY_VERIFY(LogText().contains("logout channel: 501 failed (errcode:55)"));

        // A failed logout the SDK reports on its own keeps the login but ends the publish.
        joinAs(1);
        QVERIFY(Sdk()->IsLoggedIn());
        // No logout was asked for here, so the failure leaves the channel joined: the login flag
        // stays while the publish ends.
        injectAndWait([](IZegoLiveCallback* c) { c->OnLogoutChannel("u", "501", 56); });
        QVERIFY(Sdk()->IsLoggedIn());
        QVERIFY(!Sdk()->IsPublishing());
        QVERIFY(Sdk()->LogoutChannel());
        QTRY_VERIFY(LogText().contains("logout channel: 501 success"));
        QVERIFY(!Sdk()->IsLoggedIn());
    }
};

// No widgets are needed, so a core application is enough; its event processing is what serves the
// blocking signals.
QTEST_GUILESS_MAIN(TestZegoWrapper)
#include "test_zegowrapper.moc"
