/*
 * Exercises the live SDK's C-style API from start-up to device lists, with no real service behind
 * it. Requests go in on the test thread, and their outcomes come back through a recording callback
 * on the SDK's own thread, so the tests wait or poll before they compare anything. A separate
 * control interface scripts failures, delays and devices and exposes what was recorded. SDK state
 * outlives a single test: the first one initialises the SDK for the rest, and Qt Test runs the
 * slots in declaration order, so that order matters.
 */
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

#include "livecontrol.h"
#include "liveavapi.h"
#include "recordingcallback.h"
#include "sdktestkit.h"
#include "tempworkdir.h"
#include "videocaptureinterfaces.h"

using namespace ZEGO::AV;

class TestLiveSdk : public QObject {
    Q_OBJECT
    TempWorkDir m_work;  // no service.ini: the SDK simulates the live service
    RecordingCallback m_callback;
    TestFactory m_factory;
    // Members are destroyed in reverse order, so this one goes first, while the callback and the
    // factory whose addresses the SDK was given still exist.
    SdkRelease m_release;

    // Brings the shared SDK back to a logged-out, idle state without initialising it again. The
    // logout comes before the clearing because it leaves a call record and a callback event of its
    // own, which would otherwise upset the counts in the next test.
    void freshSession() {
        QVERIFY(LiveControl::WaitIdle(5000));
        if (LiveControl::State().channelState != 0) {
            LogoutChannel();
            QVERIFY(LiveControl::WaitIdle(5000));
        }
        LiveControl::ClearScripts();
        LiveControl::ClearRecords();
        m_callback.clear();
    }

private slots:
    // Qt Test calls this before the first test. The checks on calls, arguments and frames read
    // what is recorded from here on.
    void initTestCase() { LiveControl::SetRecording(true); }

    // Runs first: nothing is set up yet.
    void refusesBeforeInitialisationAndBadCredentials() {
        QVERIFY(!LoginChannel("u", "n", "501", 1));
        QVERIFY(!PlayStream("release-501", 0));
        QVERIFY(!SetLogLevel(kLogDebug, nullptr));
        // One bad argument at a time: a zero id, a null signature, then a length of 31 where 32 is
        // accepted below.
        QVERIFY(!InitSDK(0, kTestAppSign, 32));
        QVERIFY(!InitSDK(7, nullptr, 32));
        QVERIFY(!InitSDK(7, kTestAppSign, 31));
        QVERIFY(!LiveControl::State().initialised);

        // The log level, callback and capture factory are all set before InitSDK succeeds. The SDK
        // gets plain addresses of fixture members, so ownership stays here.
        QVERIFY(SetLogLevel(kLogDebug, "./"));
        QVERIFY(SetCallback(&m_callback));
        SetVideoCaptureFactory(&m_factory);
        QVERIFY(InitSDK(7, kTestAppSign, 32));
        LiveState state = LiveControl::State();
        QVERIFY(state.initialised);
        QVERIFY(!state.serviceMode);
        // The signature is a secret: recorded by length only.
        auto args = LiveControl::CallArgs("InitSDK").back();
        QCOMPARE(args.at(1), std::string("signature of 32 bytes"));
        // Searching for just the first 8 bytes also catches a partly copied signature, in the
        // arguments of any recorded call.
        for (const LiveCall& call : LiveControl::Calls())
            for (const std::string& arg : call.args)
                QVERIFY(arg.find(std::string(reinterpret_cast<const char*>(kTestAppSign), 8)) ==
                        std::string::npos);
    }

    void argumentsAreChecked() {
        freshSession();
        QVERIFY(!LoginChannel(nullptr, "n", "501", 1));
        QVERIFY(!LoginChannel("u", "n", "", 1));
        QVERIFY(!PlayStream(nullptr, 0));
        QVERIFY(!PlayStream("s", -1));
        QVERIFY(!StartPublish("test", "", nullptr, 0, 0, 0));
        QVERIFY(!SetVideoEncodeResolution(0, 480));
        // Stream ids go into the media server's addresses: anything but [A-Za-z0-9_-] is refused.
        for (const char* id : {"release-501/x", "release-501?uid=1", "..", "release 501", "release-501\n"}) {
            QVERIFY2(!PlayStream(id, 0), id);
            QVERIFY2(!StartPublish("test", id, nullptr, 0, 0, 0), id);
        }
        // Each character here is allowed, so the refusal of 129 of them shows that length is
        // checked separately.
        QVERIFY(!PlayStream(std::string(129, 'a').c_str(), 0));
        // Without this wait, a callback still on its way would be missed and the list would look
        // empty too early.
        QVERIFY(LiveControl::WaitIdle(5000));
        QVERIFY(m_callback.events().empty());
        // Refused calls are recorded all the same.
        QCOMPARE(LiveControl::CallCount("LoginChannel"), 2);
    }

    // A whole session without a service: every outcome arrives later, on the SDK's own thread.
    void simulatedSessionCallsBackOnItsOwnThread() {
        freshSession();
        QVERIFY(EnableCamera(true));
        QVERIFY(LoginChannel("10001", "王老师", "501", 1));
        QVERIFY(StartPublish("test", "release-501", nullptr, 0, 0, 0));
        QVERIFY(PlayStream("release-501-onwheat-10002", 1));
        // Play was requested last, so its event is the one to wait for. The exact count of three
        // then shows that EnableCamera reported nothing.
        QTRY_COMPARE(m_callback.count("play"), 1);

        auto events = m_callback.events();
        QCOMPARE(events.size(), size_t(3));
        QCOMPARE(events[0].name, std::string("login"));
        QCOMPARE(events[0].channel, std::string("501"));
        QCOMPARE(events[0].code, 0);
        QCOMPARE(events[1].name, std::string("publish"));
        QCOMPARE(events[1].code, 0);
        QCOMPARE(events[1].stream, std::string("release-501"));
        QCOMPARE(events[1].counts, (std::vector<unsigned int>{1, 1, 1}));
        QVERIFY(QString::fromStdString(events[1].urls[0]).startsWith("rtmp://"));
        QCOMPARE(events[2].code, 0);
        for (const auto& e : events) QVERIFY(e.thread != std::this_thread::get_id());

        // The publish with the camera on started the external capture before its callback.
        QCOMPARE(m_factory.creates.load(), 1);
        QCOMPARE(m_factory.device.starts.load(), 1);
        QVERIFY(LiveControl::State().captureRunning);
        // I420 takes 12 bits a pixel: 64 * 48 = 3072 bytes of luma plus two chroma planes of 768,
        // 4608 in all.
        std::vector<char> frame(64 * 48 * 3 / 2, 'x');
        const AVE::VideoCaptureFormat format = I420Format(64, 48);
        // Frame contents are kept only around this one delivery, for the byte comparison below.
        LiveControl::KeepFrameData(true);
        m_factory.device.client.load()->OnIncomingCapturedData(frame.data(), static_cast<int>(frame.size()),
                                                               format, 1234, 1000);
        LiveControl::KeepFrameData(false);
        // There is no wait here: the frame must already be recorded when OnIncomingCapturedData
        // returns.
        QCOMPARE(LiveControl::FrameCount(), 1LL);
        LiveFrame recorded = LiveControl::Frames().back();
        QVERIFY(recorded.sizeMatches);
        QCOMPARE(recorded.timestampMs, 1234ULL);
        QCOMPARE(LiveControl::LastFrameData(), std::string(frame.begin(), frame.end()));

        QVERIFY(StopPublish(0, nullptr));
        // Stopping the publish also stops the capture device and hands it back to the factory, so
        // the checks wait for the SDK to go idle first.
        QVERIFY(LiveControl::WaitIdle(5000));
        QCOMPARE(m_factory.device.stops.load(), 1);
        QCOMPARE(m_factory.destroys.load(), 1);
        QVERIFY(!LiveControl::State().captureRunning);

        QVERIFY(LogoutChannel());
        QTRY_COMPARE(m_callback.count("logout"), 1);
        QCOMPARE(m_callback.named("logout")[0].code, 0);
        // PlayStream was never stopped explicitly; logging out has to drop it.
        QVERIFY(LiveControl::State().plays.empty());
    }

    // Outside a channel the SDK refuses through the callback, as it would for a real session.
    void requestsOutsideAChannelFail() {
        freshSession();
        // A true result means only that the request was accepted. Unlike a bad argument, the
        // missing login shows up later, as the callback's code.
        QVERIFY(StartPublish("test", "s1", nullptr, 0, 0, 0));
        QVERIFY(PlayStream("s2", 0));
        QVERIFY(LogoutChannel());
        QTRY_COMPARE(m_callback.events().size(), size_t(3));
        QCOMPARE(m_callback.named("publish")[0].code, int(kLiveErrNotLoggedIn));
        QCOMPARE(m_callback.named("play")[0].code, int(kLiveErrNotLoggedIn));
        QCOMPARE(m_callback.named("logout")[0].code, int(kLiveErrNotLoggedIn));
    }

    void scriptedOutcomes() {
        freshSession();
        // The next two logins fail with code 77 and the third succeeds, so the codes read 77, 77,
        // 0.
        LiveControl::FailNext(LiveOp::Login, 2, 77);
        for (int i = 0; i < 3; ++i) QVERIFY(LoginChannel("u", "n", "9", 1));
        QTRY_COMPARE(m_callback.count("login"), 3);
        auto logins = m_callback.named("login");
        QCOMPARE(logins[0].code, 77);
        QCOMPARE(logins[1].code, 77);
        QCOMPARE(logins[2].code, 0);

        // Here the call itself returns false, once, whereas FailNext lets the call through and
        // fails its outcome.
        LiveControl::RefuseNext("PlayStream", 1);
        QVERIFY(!PlayStream("x", 0));
        QVERIFY(PlayStream("x", 0));

        // An answer can be scripted late: the later login's answer then comes first.
        LiveControl::SetDelay(LiveOp::Logout, 300);
        QVERIFY(LogoutChannel());
        QVERIFY(LoginChannel("u", "n", "10", 1));
        QTRY_COMPARE(m_callback.count("logout"), 1);
        auto events = m_callback.events();
        // Compared from the back, because events from earlier in this test are still in the list.
        QCOMPARE(events.back().name, std::string("logout"));
        QCOMPARE(events[events.size() - 2].name, std::string("login"));

        LiveControl::SetPublishAddresses({}, {"http://a/b.flv", "http://c/d.flv"}, {});
        QVERIFY(StartPublish("test", "s", nullptr, 0, 0, 0));
        QTRY_COMPARE(m_callback.count("publish"), 1);
        auto publish = m_callback.named("publish")[0];
        QCOMPARE(publish.counts, (std::vector<unsigned int>{0, 2, 0}));
        // The addresses are indexed by kind: the first kind is empty, yet slot 1 holds the first
        // address of the second kind. A flat list would have d.flv there.
        QCOMPARE(publish.urls[1], std::string("http://a/b.flv"));
    }

    void injectedCallbacksRunOnTheSdkThread() {
        freshSession();
        // Written on the SDK thread and read here, hence atomic. The lambda sets it before
        // reporting the quality, so once that event is seen the flag is final. It is captured by
        // reference and must outlive the lambda's run.
        std::atomic<bool> onSdkThread{false};
        LiveControl::Inject([&](IZegoLiveCallback* callback) {
            onSdkThread = LiveControl::OnSdkThread();
            callback->OnPlayQuality("s", 3, 15.0, 800.0);
        });
        QTRY_COMPARE(m_callback.count("playQuality"), 1);
        QVERIFY(onSdkThread);
    }

    void deviceLists() {
        // Scripted lists only: by default the stand-in lists this machine's devices.
        LiveControl::SetDevices(LiveDeviceKind::Video, {});
        // Starting from -1 shows that the call writes 0 itself for an empty list, besides
        // returning null.
        int count = -1;
        QVERIFY(GetVideoDeviceList(count) == nullptr);
        QCOMPARE(count, 0);

        std::string longName(600, 'n');
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"hw:0", "内置麦克风"}, {"hw:1", longName}});
        DeviceInfo* inputs = GetAudioDeviceList(AudioDevice_Input, count);
        QCOMPARE(count, 2);
        QCOMPARE(QString::fromUtf8(inputs[0].szDeviceName), QString("内置麦克风"));
        // The 600-byte name is cut to 511 bytes, leaving room for the terminator. strnlen keeps
        // the read inside the array even if there were none.
        QCOMPARE(strnlen(inputs[1].szDeviceName, sizeof inputs[1].szDeviceName), size_t(511));
        FreeDeviceList(inputs);
        // Outputs were never scripted, and they come back empty rather than falling back to this
        // machine's devices.
        QVERIFY(GetAudioDeviceList(AudioDevice_Output, count) == nullptr);

        // A hook (the platform's enumeration) wins over the fixed lists.
        LiveControl::SetDeviceSource([](LiveDeviceKind kind) {
            return kind == LiveDeviceKind::Video ? std::vector<LiveDevice>{{"/dev/video0", "cam"}}
                                                 : std::vector<LiveDevice>{};
        });
        DeviceInfo* cameras = GetVideoDeviceList(count);
        QCOMPARE(count, 1);
        QCOMPARE(QString(cameras[0].szDeviceId), QString("/dev/video0"));
        FreeDeviceList(cameras);
        // The hook returns nothing for audio, so the two inputs scripted earlier are used: an
        // empty answer falls through to the fixed list.
        inputs = GetAudioDeviceList(AudioDevice_Input, count);
        QCOMPARE(count, 2);
        FreeDeviceList(inputs);
        LiveControl::SetDeviceSource(nullptr);

        // This lives on the stack, so really freeing it would be undefined behaviour.
        DeviceInfo foreign{};
        FreeDeviceList(&foreign);  // not one of its lists: ignored, not freed
    }
};

// Creates a QCoreApplication, so the tests have Qt event processing but need no display.
QTEST_GUILESS_MAIN(TestLiveSdk)
#include "test_livesdk.moc"
