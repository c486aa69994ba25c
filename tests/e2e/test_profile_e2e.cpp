// The own profile end to end against kelvora-services in a process of its own: a saved nick reaches the
// IM name card another client reads, and an uploaded avatar shows in the main window after the next login.
#include <QTest>

#include <QComboBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <memory>

#include "editpersonalicon.h"
#include "imloginstate.h"
#include "log.h"
#include "loginform.h"
#include "loginwindowdriver.h"
#include "mainform.h"
#include "modalscript.h"
#include "peerclient.h"
#include "personaldataform.h"
#include "recpictoround.h"
#include "serviceconfig.h"
#include "servicesprocess.h"
#include "systeminformation.h"
#include "tempworkdir.h"
#include "userself.h"
#include "businesspeer.h"
#include "widgethelpers.h"
#include "treepath.h"

// Drives the real client windows in this process against a services process and a second IM
// client, so that a change made in one window is checked where another reader sees it. The tests
// run in declaration order and share the working folder, the login window and the signed-in
// session: the avatar test begins with the main window that the nick test leaves open. Both sign
// in through logIn, which keeps one LoginForm for the whole run. At the end the peer and the
// windows go before the services they talk to.
class TestProfileE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        UsePrivateUserDirs(*m_work);
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("config")));
        m_services.clientDir(m_work->path());
        {
            // The block ends the QSettings before LoadFrom reads the same file: its destructor
            // writes out the new value, which until then may be only in memory.
            QSettings settings(m_work->file("service.ini"), QSettings::IniFormat);
            settings.setValue("service/LoginDataPassword", "local-db-password");
        }
        m_services.clientDir(m_work->file("peer"));
        LogInit(0, 0, nullptr, nullptr);
        ServiceConfig::Instance().LoadFrom(m_work->file("service.ini"));
        SystemInformation::Instance()->IsExit = false;
        QVERIFY(m_peer.start(KV_IM_PEER, m_work->file("peer")));
        // The peer is 小红 (student2) signed in, as her own client would be.
        m_peer.send(QJsonObject{
            {"cmd", "login"}, {"account", "10003"}, {"password", SignIn(10003, "student2", "student123")}});
        // A failure in initTestCase keeps Qt Test from running the tests, so none of them starts
        // with a peer that gave no answer.
        QVERIFY(!m_peer.take("login").isEmpty());
    }
    void cleanupTestCase() {
        m_peer.stop();
        // Reset by hand: left to the member's destructor, the window would outlive both
        // UserSelf::Shutdown and the services.
        m_login.reset();
        UserSelf::Shutdown();
        m_services.stop();
    }

    void savedNickReachesTheNameCardAnotherClientReads() {
        logIn();
        QTRY_COMPARE_WITH_TIMEOUT(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn), 15000);
        MainForm* form = FindMainForm();
        form->slot_ShowPersonalDataForm();
        PersonalDataForm* profile = form->personalDataForm();
        Child<QAbstractButton>(profile, "toolButton_editSelf")->click();
        Child<QLineEdit>(profile, "lineEdit_nickEdit")->setText(QString::fromUtf8("新的小明"));
        Child<QLineEdit>(profile, "lineEdit_signatureEdit")->setText(QString::fromUtf8("好好学习"));
        Child<QLineEdit>(profile, "lineEdit_emailEdit")->setText("ming@school.cn");
        Child<QAbstractButton>(profile, "pushButton_saveSelf")->click();
        // Compared without waiting: the slots connected directly to the button have run when
        // click() returns, so the main window must show the new nick by then.
        QCOMPARE(Child<QLabel>(form, "label_nick")->text(), QString::fromUtf8("新的小明"));

        // The card push is on its way: ask until the service has it.
        QString name;
        // The macro evaluates the lambda again on each poll, so each try sends a fresh request. An
        // answer that still has the old nick only makes that try false.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                m_peer.send(QJsonObject{{"cmd", "card"}, {"accid", "10002"}});
                const QJsonObject card = m_peer.take("card");
                // An empty or missing card list also ends as an empty name, since at(0) out of
                // range gives an undefined value, and counts as one more failed try.
                name = card.value("cards").toArray().at(0).toObject().value("name").toString();
                return name == QString::fromUtf8("新的小明");
            }(),
            15000);
        profile->close();
    }

    void uploadedAvatarShowsAfterTheNextLogin() {
        MainForm* form = FindMainForm();
        QVERIFY(form);
        form->slot_ShowPersonalDataForm();
        const QByteArray picture = SolidPng(Qt::darkGreen);
        const QString path = m_work->write("mine.png", picture);
        // The steps are laid down before slot_showEditIcon because a modal dialog runs its own
        // event loop, and the lines after the call wait until it closes. They nest: add opens the
        // file dialog, accepting that returns to the icon dialog, and save ends it.
        ModalScript script;
        script.on<EditPersonalIcon>(
            [](EditPersonalIcon* d) { Child<QAbstractButton>(d, "pushButton_add")->click(); });
        script.on<QFileDialog>([path](QFileDialog* d) {
            d->findChild<QLineEdit*>("fileNameEdit")->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The cast passes the
            // access check, and the virtual call still runs the file dialog's own version.
            static_cast<QDialog*>(d)->accept();
        });
        script.on<EditPersonalIcon>(
            [](EditPersonalIcon* d) { Child<QAbstractButton>(d, "pushButton_save")->click(); });
        form->personalDataForm()->slot_showEditIcon();
        QCOMPARE(script.remaining(), 0);
        const QString url = UserSelf::Instance()->icon;
        QVERIFY(url.startsWith("http://127.0.0.1:"));

        // Log out and in again, with nothing cached: the picture comes from the user centre.
        emit form->signal_switchAccount();
        // The old form pointer is not used past this point; the last check looks up the new main
        // window instead.
        QTRY_VERIFY(!FindMainForm());
        QVERIFY(QDir(m_work->file("icon")).removeRecursively());
        logIn();
        QCOMPARE(UserSelf::Instance()->icon, url);
        // Kept relative because the label's style sheet is searched for this very text.
        const QString cached = "icon/" + RecPicToRound::urlFileBaseName(url) + ".png";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cached), 10000);
        // Kept scaled to the label: the same picture, not the same bytes.
        const QImage shown(m_work->file(cached));
        QCOMPARE(shown.pixelColor(shown.rect().center()), QColor(Qt::darkGreen));
        QTRY_VERIFY(Child<QLabel>(FindMainForm(), "label_headImage")->styleSheet().contains(cached));
    }

private:
    void logIn() {
        if (!m_login) {
            m_login.reset(new LoginForm);
            m_login->show();
        }
        QVERIFY(LogInThroughTheWindow(m_login.get(), "student", "student123"));
    }

    // Declared first and so destroyed last, after the members that work with files in this folder.
    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;
    PeerClient m_peer;
    std::unique_ptr<LoginForm> m_login;
};

QTEST_MAIN(TestProfileE2E)
#include "test_profile_e2e.moc"
