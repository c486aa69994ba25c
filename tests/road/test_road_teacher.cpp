// The teacher's classroom streams and shares in one process, against kelvora-services on its own thread
// (business server and IM service) and the stand-in live SDK without a live service: the camera published
// and announced, the share buttons and their conflict tip, the push address refused, and the give-up after
// repeated publish failures.
#include <QTest>

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QToolButton>

#include <memory>

#include "Agreement.pb.h"
#include "basetipwidget.h"
#include "classhallform.h"
#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "czegosdkinterface.h"
#include "livecontrol.h"
#include "log.h"
#include "loopbackport.h"
#include "modalanswerer.h"
#include "roadkit.h"
#include "selectarea.h"
#include "selectwindow.h"
#include "tempworkdir.h"
#include "testuser.h"

using namespace ClassroomTestKit;
using namespace RoadKit;

class TestRoadTeacher : public RoadSuite {
    Q_OBJECT

    ClassHallForm* openWithLesson() {
        ClassHallForm* window = open(1);
        if (!window) return nullptr;
        child<QToolButton>(window, "toolButton_classing")->click();
        if (!QTest::qWaitFor([&] { return window->classInfo().classStatus == 1; }, 10000)) return nullptr;
        return window;
    }

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        QString error;
        QVERIFY2(startSession(kTeacher, "teacher", QString::fromUtf8("王老师"), &error), qPrintable(error));
    }

    void init() { resetRecords(); }

    void cleanup() {
        if (ClassHallForm* window = m_launcher->classHall()) QVERIFY(closeWindow(window));
        LiveControl::ClearScripts();
        // A picker left open by a share that was started is dropped quietly.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<selectArea*>(widget) || qobject_cast<SelectWindow*>(widget))
                widget->deleteLater();
    }

    void cleanupTestCase() { endSession(); }

    // The camera is published under the server's push address and announced to the room and the server;
    // a share button while it runs asks first: Cancel keeps the camera, OK ends it and opens the picker;
    // the other share button ends that share and starts its own; pressed again, it stops.
    void teacherShares() {
        ImPeer student;
        QVERIFY(student.login("10002"));
        QVERIFY(student.enterRoom(kRoom, QString::fromUtf8("小明")));
        ClassHallForm* window = openWithLesson();
        QVERIFY(window);
        auto* camera = child<QToolButton>(window, "toolButton_camera");
        auto* area = child<QToolButton>(window, "toolButton_areaShare");
        auto* share = child<QToolButton>(window, "toolButton_windowShare");
        auto* pages = child<QStackedWidget>(window, "stackedWidget_teacher");
        CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();

        camera->click();
        QCOMPARE(pages->currentIndex(), 4);
        QVERIFY(camera->isChecked());
        QCOMPARE(window->classInfo().cameraShared, 1);
        QTRY_VERIFY(sdk->IsPublishing());
        QCOMPARE(LiveControl::State().publishStream, std::string("release-501"));
        QTRY_COMPARE(m_log->count("ClassFunctionFlagV2Request"), 1);
        QCOMPARE(m_log->count("PushStreamUrlRequest"), 1);
        const QString flags = m_log->lines("ClassFunctionFlagV2Request")[0];
        QVERIFY2(flags.contains("classFuncStatus: 1") && flags.contains("rtmp"), qPrintable(flags));
        QVERIFY(!window->streamUrls().rtmpUrl.empty());
        QTRY_COMPARE(FunctionFlags(student), QStringList{"5 true"});

        // Cancel: the camera goes on.
        {
            ModalAnswerer answerer("pushButton_cancel");
            area->click();
            QCOMPARE(answerer.answered(), 1);
        }
        QVERIFY(!area->isChecked());
        QCOMPARE(window->classInfo().cameraShared, 1);
        QCOMPARE(window->classInfo().screenShared, 0);
        QVERIFY(sdk->IsPublishing());

        // OK: the camera ends and the area picker opens.
        {
            TipWatcher tips;
            ModalAnswerer answerer("pushButton_ok");
            area->click();
            QCOMPARE(tips.messages,
                     QStringList{QString::fromUtf8("正在进行摄像头分享，是否结束摄像头分享开启屏幕分享!")});
        }
        QCOMPARE(window->classInfo().cameraShared, 0);
        QCOMPARE(window->classInfo().screenShared, 1);
        QVERIFY(area->isChecked() && !camera->isChecked());
        QVERIFY(!pages->isVisible());  // the share layout
        QVERIFY(!sdk->IsPublishing());
        QTRY_COMPARE(FunctionFlags(student), (QStringList{"5 true", "4 false"}));

        // The window share while the area share runs: the area share ends, the window picker opens.
        share->click();
        QVERIFY(share->isChecked() && !area->isChecked());
        QCOMPARE(window->classInfo().screenShared, 1);
        QTRY_COMPARE(FunctionFlags(student), (QStringList{"5 true", "4 false", "4 false"}));

        // Pressed again: the window share stops and the server hears of it.
        m_log->clear();
        share->click();
        QVERIFY(!share->isChecked());
        QCOMPARE(window->classInfo().screenShared, 0);
        QVERIFY(pages->isVisible());
        QTRY_COMPARE(FunctionFlags(student), (QStringList{"5 true", "4 false", "4 false", "4 false"}));
        QTRY_COMPARE(m_log->count("ClassFunctionFlagV2Request"), 1);
        QVERIFY(m_log->lines("ClassFunctionFlagV2Request")[0].contains("classFuncStatus: 0"));
    }

    // The camera button while a share runs, answered with Cancel, leaves the share and the button off.
    void cameraWhileSharingCancelled() {
        ClassHallForm* window = openWithLesson();
        QVERIFY(window);
        auto* camera = child<QToolButton>(window, "toolButton_camera");
        child<QToolButton>(window, "toolButton_windowShare")->click();
        QCOMPARE(window->classInfo().screenShared, 1);
        ModalAnswerer answerer("pushButton_cancel");
        camera->click();
        QCOMPARE(answerer.answered(), 1);
        QVERIFY(!camera->isChecked());
        QCOMPARE(window->classInfo().screenShared, 1);
        QCOMPARE(window->classInfo().cameraShared, 0);
        QVERIFY(child<QToolButton>(window, "toolButton_windowShare")->isChecked());
    }

    // A failed push-address answer shows its tip and closes the window.
    void pushAddressRefused() {
        m_log->answer("PushStreamUrlRequest", [](BusinessServer& server, BusinessConnection& connection,
                                                 const google::protobuf::Message&) {
            PushStreamUrlResponse reply;
            reply.set_result(0);
            reply.set_pushstreamurl("");
            server.reply(connection, reply);
        });
        QPointer<ClassHallForm> window = openWithLesson();
        QVERIFY(window);
        TipWatcher tips;
        ModalAnswerer answerer("pushButton_ok");
        child<QToolButton>(window, "toolButton_camera")->click();
        QTRY_VERIFY(window.isNull());
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("获取推流地址失败!")});
        QVERIFY(!CZegoSDKInterface::Instance()->IsPublishing());
    }

    // Real time, once: three publish retries 2 s apart, the fourth failure gives up with the tip and the
    // window closes.
    void teacherGivesUpAfterFourPublishFailures() {
        QPointer<ClassHallForm> window = openWithLesson();
        QVERIFY(window);
        LiveControl::FailNext(LiveOp::Publish, 4);
        TipWatcher tips;
        ModalAnswerer answerer("pushButton_ok");
        child<QToolButton>(window, "toolButton_camera")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("推流失败！")});
        QCOMPARE(LiveControl::CallCount("StartPublish"), 4);
        QCOMPARE(LiveControl::CallCount("LoginChannel"), 1);
    }

    // The same rules when the grant comes and the media node is down: no publish counts as a success
    // before the node takes the stream.
    void teacherGivesUpWhenTheMediaNodeRefuses() {
        QPointer<ClassHallForm> window = openWithLesson();
        QVERIFY(window);
        LiveControl::SetMediaKey("k3y");
        LiveControl::SetMediaServer("rtmp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/live");
        const auto restore = qScopeGuard([] {
            LiveControl::SetMediaKey("");
            LiveControl::SetMediaServer("");
        });
        TipWatcher tips;
        ModalAnswerer answerer("pushButton_ok");
        child<QToolButton>(window, "toolButton_camera")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("推流失败！")});
        QCOMPARE(LiveControl::CallCount("StartPublish"), 4);
        QStringList states;
        for (const LiveCallback& callback : LiveControl::Callbacks())
            if (callback.name == "OnPublishStateUpdate") states << QString::fromStdString(callback.args.at(2));
        QCOMPARE(states.size(), 4);
        QVERIFY2(!states.contains(QString::number(ZEGO::AV::kStateSuccess)), qPrintable(states.join(' ')));
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_MAIN(TestRoadTeacher)
#include "test_road_teacher.moc"
