/*
 * Runs init, login, a card query, logout and cleanup with the SDK switched to its missing state,
 * then checks the captured output, the login state, the log and the recorder. The recorder is
 * connected before the first call so that a stray callback would be seen, and the capture starts
 * before Init because the first not-found lines are printed there.
 */
#include <QTest>

#include "clientmodule.h"
#include "imloginstate.h"
#include "imrecorder.h"
#include "imtestlog.h"
#include "nim_test.h"
#include "nimsync.h"
#include "serviceconfig.h"
#include "stdoutcapture.h"
#include "tempworkdir.h"
#include "usermodule.h"

// Without the IM library the client goes on: every SDK call prints its not-found line, nothing is called
// back, the login state stays at its start value.
class TestImMissingLibrary : public QObject {
    Q_OBJECT
private slots:
    void everyCallIsReportedAndNothingHappens() {
        TempWorkDir work;
        WriteImTestConfig(work);
        ImRecorder recorder;
        nim_test::SetLibraryMissing(true);

        StdoutCapture capture;
        ClientModule::Init();
        UserModule::Init();
        ClientModule::Login("10001", "123456");
        // Checked only later, as a QVERIFY failing here would leave the test before both Cleanup
        // calls.
        const bool cards = UserModule::GetUserCards({"10001"});
        ClientModule::Logout(1);
        UserModule::Cleanup();
        ClientModule::Cleanup();
        const QString out = capture.text();

        QVERIFY(!cards);
        for (const char* function :
             {"nim_client_init", "nim_vchat_init", "nim_client_reg_auto_relogin_cb",
              "nim_client_reg_kickout_cb", "nim_client_reg_disconnect_cb",
              "nim_client_reg_multispot_login_notify_cb", "nim_client_reg_kickout_other_client_cb",
              "nim_user_reg_user_name_card_changed_cb", "nim_user_reg_special_relationship_changed_cb",
              "nim_client_login", "nim_user_get_user_name_card_online", "nim_client_logout",
              "nim_vchat_cleanup", "nim_client_cleanup"})
            QVERIFY2(out.contains(QString("function [ %1 ] not found \n").arg(function)), qPrintable(out));
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusInit));
        // Login stores the account although nobody was signed in, so only status tells whether a
        // login took place.
        QCOMPARE(g_pIMLoginState->account.get(), std::string("10001"));
        QCOMPARE(LogLines("IM Client Model init Success...").size(), 1);  // the init result goes unnoticed
        // Runs the event loop for a moment, since a late signal would reach the recorder only
        // through it.
        QTest::qWait(50);
        QVERIFY(recorder.names().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestImMissingLibrary)
#include "test_im_missing_library.moc"
