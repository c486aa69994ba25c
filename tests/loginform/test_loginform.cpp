// The login window against the local services (business server and user centre on their own thread).
#include <QScopeGuard>
#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QMutex>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "Agreement.pb.h"
#include "accountlock.h"
#include "basetipwidget.h"
#include "businesspeer.h"
#include "businessserver.h"
#include "cuserdatacenterinterface.h"
#include "devserviceshost.h"
#include "loginform.h"
#include "modalanswerer.h"
#include "namepasswordinformation.h"
#include "passworddigest.h"
#include "screenshot.h"
#include "serviceconfig.h"
#include "steadyclock.h"
#include "systeminformation.h"
#include "testlog.h"
#include "eventloop.h"
#include "tempworkdir.h"
#include "urlrecorder.h"
#include "loginwindowdriver.h"
#include "tipwatcher.h"
#include "usercentre.h"
#include "userself.h"

namespace {

const char kUserWebSite[] = "https://www.kelvora.test";
const char kDownloadSite[] = "https://download.kelvora.test";

}  // namespace

class TestLoginForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        UsePrivateUserDirs(*m_work);
        QVERIFY(LogInit(0, 0, nullptr, nullptr));

        QString error;
        QVERIFY2(m_services.start(DevServicesHost::defaultSeed(), {"business", "usercentre"}, &error),
                 qPrintable(error));
        const QString ini = m_work->file("service.ini");
        QVERIFY(m_services.writeServiceIni(ini));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.beginGroup("service");
            settings.setValue("LoginDataPassword", "local-db-password");
            settings.setValue("UserWebSite", kUserWebSite);
            settings.setValue("DownloadSite", kDownloadSite);
        }
        ServiceConfig::Instance().LoadFrom(ini);
        m_business = qobject_cast<BusinessServer*>(m_services.service("business"));
        QVERIFY(m_business);

        QDesktopServices::setUrlHandler("http", &m_urls, "open");
        QDesktopServices::setUrlHandler("https", &m_urls, "open");
        // Row times one minute apart, so "the most recent account" never ties.
        NamePasswordInformation::instance()->setClock(
            [this] { return QDateTime(QDate(2026, 1, 5), QTime(8, 0)).addSecs(60 * ++m_minutes); });
        m_work->write("pc.bin", "version=1.0.1");
    }

    void cleanup() {
        m_form.reset();
        ClearQuitRequest();
        UserSelf::Instance()->StopConnectSvr();
        m_business->setHandler("LoginRequestMsgV2", {});
        SystemInformation::Instance()->SelfLogin = false;
        SystemInformation::Instance()->RemerberPassword = true;
        m_urls.opened.clear();
        m_business->clearRecords();
        QFile::remove("AutoUpdate");
        m_work->write("pc.bin", "version=1.0.1");
    }

    void cleanupTestCase() {
        m_form.reset();
        UserSelf::Shutdown();
        m_services.stop();
    }

    void rightLoginReachesTheLoggedInStateAndIsRememberedNextTime() {
        openForm();
        QCOMPARE(child<QLabel>("label_version")->text(), QString("Kelvora 1.0.1"));
        fillIn("student", "student123");
        child<QCheckBox>("checkBox_RmbPwd")->setChecked(true);
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QCOMPARE(page(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->loginStatusCode(), 1504, 15000);
        QTRY_COMPARE(child<QLabel>("label_logining")->text(), QString("登陆成功..."));
        QVERIFY(errorText().isEmpty());
        // The window hides for the session; its progress animation does not run on behind it.
        QTRY_VERIFY(!m_form->isVisible());
        QVERIFY(child<QLabel>("label_login")->movie()->state() != QMovie::Running);

        UserSelf* self = UserSelf::Instance();
        QCOMPARE(self->userId, qint64(10002));
        QCOMPARE(self->userIdText, QString("10002"));
        QCOMPARE(self->nick, QString("小明"));
        QCOMPARE(self->sex, QString("m"));
        QVERIFY(!self->token.isEmpty());
        QCOMPARE(self->clientVersion, QString("1.0.1"));
        QVERIFY(loginRequests() >= 1);
        // The user centre's proof of this device is kept with the account, for its next check.
        QVERIFY(!NamePasswordInformation::instance()->deviceProof("student").isEmpty());

        // The next start offers the account with its password.
        m_form.reset();
        ClearQuitRequest();
        openForm();
        QCOMPARE(child<QComboBox>("comboBox_name")->currentText(), QString("student"));
        QCOMPARE(child<QLineEdit>("lineEdit_password")->text(), QString("student123"));
    }

    void rememberOffStoresTheAccountWithoutPassword() {
        openForm();
        fillIn("student2", "student123");
        QTest::mouseClick(child<QCheckBox>("checkBox_RmbPwd"), Qt::LeftButton);  // off
        QVERIFY(!child<QCheckBox>("checkBox_RmbPwd")->isChecked());
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->loginStatusCode(), 1504, 15000);

        m_form.reset();
        ClearQuitRequest();
        openForm();
        QCOMPARE(child<QComboBox>("comboBox_name")->currentText(), QString("student2"));
        QCOMPARE(child<QLineEdit>("lineEdit_password")->text(), QString());
        // Picking the other remembered account brings its password back.
        child<QComboBox>("comboBox_name")->setEditText("student");
        QCOMPARE(child<QLineEdit>("lineEdit_password")->text(), QString("student123"));
    }

    void refusedLoginsShowTheirText_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("line");
        QTest::newRow("wrong password") << "teacher"
                                        << "wrong"
                                        << "(6106)账号密码错误";
        QTest::newRow("unknown account") << "nobody"
                                         << "x"
                                         << "(6106)账号密码错误";
        QTest::newRow("empty password") << "teacher"
                                        << ""
                                        << "(1414)账号密码不可为空";
        QTest::newRow("empty account") << ""
                                       << "x"
                                       << "(1414)账号密码不可为空";
    }
    void refusedLoginsShowTheirText() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, line);
        // The line shown is logged too: a run without a screen reads why its sign-in ended there.
        const int logged = LogLineCount("| ERROR |  login window shows: " + line);
        openForm();
        fillIn(account, password);
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(errorText(), line, 15000);
        QCOMPARE(LogLineCount("| ERROR |  login window shows: " + line), logged + 1);
        QCOMPARE(m_form->loginStatusCode(), 1000);
        QCOMPARE(page(), 0);
        QVERIFY(!loginTimer()->isActive());
        // Only an account the user centre accepted is remembered.
        NamePasswordInformation::instance()->readSqliteDate();
        QVERIFY(!NamePasswordInformation::instance()->accountList.contains("teacher"));
        // Typing hides the line again.
        child<QLineEdit>("lineEdit_password")->setText("changed");
        QVERIFY(errorText().isEmpty());
    }

    // Guessing makes the user centre hold a check until the guesser's wait ends; a wrong password then is
    // shown as "too many attempts" with the seconds to wait, never as a wrong password.
    void throttledCheckShowsTheWait() {
        auto* centre = qobject_cast<UserCentre*>(m_services.service("usercentre"));
        QVERIFY(centre);
        const qint64 now = SteadyMs();
        centre->setClock([now] { return now; });
        centre->setTimer([](int, std::function<void()> answer) { answer(); });
        // Guessed at from this machine: with its proof of the device, if it holds one, as the window sends
        // it.
        const std::string device = NamePasswordInformation::instance()->deviceProof("student2").toStdString();
        auto restore = qScopeGuard([centre, device] {
            check("student2", "student123", device);  // the right password ends the count
            centre->setClock({});
            centre->setTimer({});
        });
        for (int i = 0; i <= UserCentre::kFreeGuesses; ++i)
            QCOMPARE(check("student2", "guess", device), 6106);
        openForm();
        fillIn("student2", "another guess");
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(errorText(), QString("(6108)尝试次数过多，请2秒后再试"), 15000);
        QCOMPARE(page(), 0);
        SaveScreenshot(m_form.get(), "login_too_many_attempts");
    }

    // The user centre holds the check while the account is guessed at; the window answers meanwhile, and
    // Cancel ends the attempt at once. The held check's answer, when it comes, moves nothing.
    void cancelDuringAHeldCheck() {
        auto* centre = qobject_cast<UserCentre*>(m_services.service("usercentre"));
        QVERIFY(centre);
        QMutex lock;
        std::function<void()> heldAnswer;
        std::atomic<int> holds{0};
        auto release = [&] {
            QMutexLocker locker(&lock);
            if (heldAnswer) QMetaObject::invokeMethod(centre, std::exchange(heldAnswer, {}));
        };
        const qint64 now = SteadyMs();
        centre->setClock([now] { return now; });
        centre->setTimer([&](int, std::function<void()> answer) {
            QMutexLocker locker(&lock);
            heldAnswer = std::move(answer);
            ++holds;
        });
        const std::string device = NamePasswordInformation::instance()->deviceProof("teacher").toStdString();
        auto restore = qScopeGuard([&] {
            release();
            centre->setTimer({});
            check("teacher", "teacher123", device);  // the right password ends the count
            centre->setClock({});
        });
        QCOMPARE(check("teacher", "teacher123", device), 0);  // a count left by the tests before ends
        for (int i = 0; i <= UserCentre::kFreeGuesses; ++i) QCOMPARE(check("teacher", "guess", device), 6106);
        openForm();
        fillIn("teacher", "teacher123");
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(holds.load(), 1, 15000);
        QCOMPARE(m_form->loginStatusCode(), 1102);
        QCOMPARE(page(), 1);
        // No link exists for this attempt yet: one still reporting from before steers nothing.
        QVERIFY(emitAsTheIoThread([] { emit UserSelf::Instance()->signal_SvrConnectSucc(); }));
        QCOMPARE(m_form->loginStatusCode(), 1102);
        QTest::mouseClick(child<QPushButton>("pushButton_cancel"), Qt::LeftButton);
        QCOMPARE(m_form->loginStatusCode(), 1000);
        QCOMPARE(page(), 0);

        const int ignored = LogLineCount("user-centre answer for a cancelled login");
        release();
        QTRY_COMPARE_WITH_TIMEOUT(LogLineCount("user-centre answer for a cancelled login"), ignored + 1,
                                  15000);
        QCOMPARE(m_form->loginStatusCode(), 1000);
        QCOMPARE(page(), 0);
        QVERIFY(errorText().isEmpty());
        QCOMPARE(UserSelf::Instance()->GetConnectState(), 1000);
    }

    void userCentreWithoutAnswerShowsZero() {
        auto* centre = qobject_cast<UserCentre*>(m_services.service("usercentre"));
        QVERIFY(centre);
        centre->setReplyFault(UserCentre::ReplyFault::EmptyBody);
        openForm();
        fillIn("student", "student123");
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(errorText(), QString("(0)登陆失败"), 15000);
        centre->setReplyFault(UserCentre::ReplyFault::None);
        QCOMPARE(m_form->loginStatusCode(), 1000);
    }

    void accountHeldOnThisMachineIsRefused() {
        kvos::AccountLock otherClient;
        QVERIFY(otherClient.tryLock("student"));
        openForm();
        fillIn("student", "student123");
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QCOMPARE(errorText(), QString("(1303)该账号已登录!"));
        QCOMPARE(LogLineCount("| ERROR |  login window shows: (1303)该账号已登录!"), 1);
        QCOMPARE(page(), 0);
        QVERIFY(!loginTimer()->isActive());
        QCOMPARE(m_form->loginStatusCode(), 1000);

        // Once the other client is gone the account is free again; the check itself holds nothing.
        otherClient.release();
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QCOMPARE(m_form->loginStatusCode(), 1001);
        kvos::AccountLock probe;
        QVERIFY(probe.tryLock("student"));
    }

    // The server never answers the login request: the 102nd handled tick ends the attempt.
    void swallowedLoginEndsAtTheTimeLimit() {
        m_business->setHandler("LoginRequestMsgV2",
                               [](BusinessServer&, BusinessConnection&, const google::protobuf::Message&) {});
        openForm();
        fillIn("student", "student123");
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        loginTimer()->stop();  // the test hands out the ticks

        int ticks = 0;
        tick(&ticks);  // user centre, then the connect
        QTRY_COMPARE_WITH_TIMEOUT(m_form->loginStatusCode(), 1105, 10000);
        tick(&ticks);  // the login request goes out
        QCOMPARE(m_form->loginStatusCode(), 1503);
        QTRY_COMPARE(loginRequests(), 1);
        while (ticks < 101) tick(&ticks);
        QCOMPARE(m_form->loginStatusCode(), 1503);
        QCOMPARE(page(), 1);
        QVERIFY(errorText().isEmpty());
        tick(&ticks);
        QCOMPARE(errorText(), QString("(1408)登录反馈连接超时。"));
        QCOMPARE(m_form->loginStatusCode(), 1000);
        QCOMPARE(page(), 0);
        QCOMPARE(UserSelf::Instance()->GetConnectState(), 1000);
    }

    void versionTooOldWithoutUpdaterOpensTheDownloadPage() {
        m_work->write("pc.bin", "version=0.9.0");
        openForm();
        QCOMPARE(child<QLabel>("label_version")->text(), QString("Kelvora 0.9.0"));
        fillIn("student", "student123");
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(errorText(), QString("(1201)版本过低(请至官网下载)"), 15000);
        QCOMPARE(m_form->loginStatusCode(), 1000);
        QCOMPARE(page(), 0);
        QCOMPARE(m_urls.opened, QList<QUrl>{QUrl(QString(kDownloadSite) + "/a/ruanjianxiazai/")});
    }

    void versionTooOldStartsTheUpdaterAndQuits() {
        m_work->write("pc.bin", "version=0.9.0");
        // It runs in the working directory; started from its checked descriptor, a script has no path of
        // its own.
        const QString updater =
            m_work->write("AutoUpdate", "#!/bin/sh\nprintf '%s\\n' \"$@\" > updater-args.txt\n");
        QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
        openForm();
        fillIn("student", "student123");
        QTimer::singleShot(0, child<QPushButton>("pushButton_login"), &QPushButton::click);
        QCOMPARE(RunUntilQuit(20000), 0);  // slot_Close quit the event loop

        QTRY_COMPARE(m_work->read("updater-args.txt"), QByteArray("0.9.0\n"));
        QVERIFY(errorText().isEmpty());
        QVERIFY(m_urls.opened.isEmpty());
        // The window let go of its movie and timer; its destructor runs the same release again.
        QTRY_VERIFY(!loginTimer());
        m_form.reset();
    }

    // A second login of the account elsewhere: "确定" ends the session, "重新登录" logs in again.
    void kickOutBySecondLogin_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("statusAfter");
        QTest::newRow("ok") << "pushButton_ok" << 1000;
        QTest::newRow("log in again") << "pushButton_cancel" << 1504;
    }
    void kickOutBySecondLogin() {
        QFETCH(QString, button);
        QFETCH(int, statusAfter);
        openForm();
        fillIn("teacher", "teacher123");
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->loginStatusCode(), 1504, 15000);

        TipWatcher tips;
        ModalAnswerer answerer(button);
        // Another client of the same account, elsewhere: its login makes the server drop the earlier one.
        BusinessPeer elsewhere;
        QVERIFY(elsewhere.login(10001, "teacher", "teacher123"));
        QTRY_COMPARE_WITH_TIMEOUT(answerer.answered(), 1, 10000);
        QCOMPARE(tips.messages, QStringList{"您的账号在异地登录,如果非本人操作请注意账号安全。"});
        QCOMPARE(tips.cancelTexts, QStringList{"重新登录"});

        QTRY_COMPARE_WITH_TIMEOUT(m_form->loginStatusCode(), statusAfter, 15000);
        if (statusAfter == 1000) {
            QCOMPARE(page(), 0);
            QVERIFY(!m_form->isHidden());
            QCOMPARE(UserSelf::Instance()->GetConnectState(), 1000);
        } else {
            // The new login in turn drops the other client.
            QVERIFY(elsewhere.next<LoginOfflineNotifyResponseMsg>(10000));
        }
    }

    // Link events still queued from a cancelled attempt must not steer the next one.
    void staleLinkEventsDoNotEndANewAttempt() {
        openForm();
        fillIn("student", "student123");
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("pushButton_cancel"), Qt::LeftButton);
        QCOMPARE(m_form->loginStatusCode(), 1000);
        QTest::mouseClick(child<QPushButton>("pushButton_login"), Qt::LeftButton);
        QCOMPARE(m_form->loginStatusCode(), 1001);
        loginTimer()->stop();

        // As the io thread emits them, waiting for each slot.
        ModalAnswerer answerer("pushButton_ok");
        QVERIFY(emitAsTheIoThread([] {
            UserSelf* self = UserSelf::Instance();
            emit self->signal_NetWorkNotifyErrorCode(1106);
            emit self->signal_LoginNotifyErrorCode(1301);
            emit self->signal_SvrConnectSucc();
            emit self->signal_LoginSucc();
            emit self->signal_LoginKicOut("stale");
        }));
        QCOMPARE(m_form->loginStatusCode(), 1001);
        QCOMPARE(answerer.answered(), 0);  // no kick-out box either

        loginTimer()->start(300);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->loginStatusCode(), 1504, 15000);
        QVERIFY(errorText().isEmpty());
    }

    void keyboard() {
        openForm();
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        auto* name = child<QComboBox>("comboBox_name");
        auto* password = child<QLineEdit>("lineEdit_password");
        fillIn("student", "");

        name->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(password->hasFocus());
        QTest::keyClick(password, Qt::Key_Up);
        QVERIFY(name->hasFocus());

        // Escape leaves the window where it is.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(m_form.get(), Qt::Key_Escape);
        QVERIFY(m_form->isVisible());

        // Enter with a field empty shows the error and starts nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(errorText(), QString("(1414)账号密码不可为空"));
        QCOMPARE(m_form->loginStatusCode(), 1000);

        // One Enter in the password box starts exactly one login; Enter on the logging page cancels it.
        password->setText("student123");
        password->setFocus();
        QTest::keyClick(password, Qt::Key_Enter);
        QCOMPARE(m_form->loginStatusCode(), 1001);
        QCOMPARE(page(), 1);
        QWidget* target = QApplication::focusWidget();
        QVERIFY(!target || !target->isVisible() || target->window() == m_form.get());
        QTest::keyClick(target && target->isVisible() ? target : m_form.get(), Qt::Key_Return);
        QCOMPARE(m_form->loginStatusCode(), 1000);
        QCOMPARE(page(), 0);
    }

    void switchesAndWebPages() {
        openForm();
        auto* remember = child<QCheckBox>("checkBox_RmbPwd");
        auto* automatic = child<QCheckBox>("checkBox_selfLogin");
        SystemInformation* settings = SystemInformation::Instance();
        if (remember->isChecked()) QTest::mouseClick(remember, Qt::LeftButton);
        QVERIFY(!remember->isChecked() && !settings->RemerberPassword);

        // Logging in by itself implies remembering the password; forgetting it turns auto-login off.
        QTest::mouseClick(automatic, Qt::LeftButton);
        QVERIFY(automatic->isChecked() && settings->SelfLogin);
        QVERIFY(remember->isChecked() && settings->RemerberPassword);
        QTest::mouseClick(remember, Qt::LeftButton);
        QVERIFY(!remember->isChecked() && !settings->RemerberPassword);
        QVERIFY(!automatic->isChecked() && !settings->SelfLogin);

        QTest::mouseClick(child<QPushButton>("pushButton_Register"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("pushButton_Findpassword"), Qt::LeftButton);
        QCOMPARE(m_urls.opened, (QList<QUrl>{QUrl(QString(kUserWebSite) + "/mall/front/onLogin"),
                                             QUrl(QString(kUserWebSite) + "/mall/front/forgetBasic")}));
    }

    void autoLoginAtStart() {
        // The most recent account has its password: the login starts inside the constructor.
        NamePasswordInformation::instance()->writeSqliteData("student", "student123");
        SystemInformation::Instance()->SelfLogin = true;
        openForm();
        QCOMPARE(m_form->loginStatusCode(), 1001);
        QCOMPARE(page(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->loginStatusCode(), 1504, 15000);
        m_form.reset();
        ClearQuitRequest();
        UserSelf::Instance()->StopConnectSvr();

        // Without a remembered password it stops at once with the empty-field error.
        NamePasswordInformation::instance()->writeSqliteData("student2", "");
        openForm();
        QCOMPARE(errorText(), QString("(1414)账号密码不可为空"));
        QCOMPARE(page(), 0);
        QCOMPARE(m_form->loginStatusCode(), 1000);
    }

private:
    void openForm() {
        m_form.reset(new LoginForm);
        m_form->show();
    }
    template <typename W>
    W* child(const char* name) {
        W* widget = m_form->findChild<W*>(name);
        if (!widget) qFatal("no widget %s", name);
        return widget;
    }
    void fillIn(const QString& account, const QString& password) {
        child<QComboBox>("comboBox_name")->setEditText(account);
        child<QLineEdit>("lineEdit_password")->setText(password);
    }
    QString errorText() {
        return child<QWidget>("widget_LoginErro")->isHidden() ? QString()
                                                              : child<QLabel>("label_loginErro")->text();
    }
    int page() { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    // A user-centre check from this machine, as the window makes it: the answer's status, 0 when passed.
    static int check(const std::string& account, const QString& password, const std::string& device) {
        LoginVerifyResult result;
        CUserDataCenterInterface::GetInstance()->LoginVerify(account, PasswordDigest(password), &result,
                                                             device);
        return result.code;
    }
    // Emits as the link's io thread does, waiting for each slot; false when they were not all served
    // within 30 s. However the wait ends, the thread is joined only once its emits are served.
    bool emitAsTheIoThread(const std::function<void()>& emits) {
        std::atomic<bool> done{false};
        std::thread io([&] {
            emits();
            done = true;
        });
        auto finish = qScopeGuard([&] {
            while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            io.join();
        });
        return QTest::qWaitFor([&] { return done.load(); }, 30000);
    }
    QTimer* loginTimer() { return m_form->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly); }
    void tick(int* ticks) {
        QMetaObject::invokeMethod(m_form.get(), &LoginForm::slot_TimerOut_Logining);
        ++*ticks;
        QCoreApplication::processEvents();
    }
    int loginRequests() {
        int n = 0;
        for (const auto& frame : m_business->receivedFrames())
            if (frame.typeName == "LoginRequestMsgV2" && frame.accepted) ++n;
        return n;
    }

    std::unique_ptr<TempWorkDir> m_work;
    DevServicesHost m_services;
    BusinessServer* m_business = nullptr;
    UrlRecorder m_urls;
    std::unique_ptr<LoginForm> m_form;
    int m_minutes = 0;
};

QTEST_MAIN(TestLoginForm)
#include "test_loginform.moc"
