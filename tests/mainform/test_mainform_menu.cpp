// The main window's menu, about box and own profile after a real login against the local services: the
// settings dialog, the web pages, the account switch, the profile reaching the main window, and a
// kick-out that ends the session inside each modal loop those windows run.
#include <QTest>

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTextEdit>

#include <memory>
#include <mutex>

#include "basetipwidget.h"
#include "devserviceshost.h"
#include "editpersonalicon.h"
#include "eventloop.h"
#include "log.h"
#include "loginform.h"
#include "loginwindowdriver.h"
#include "mainform.h"
#include "menulist.h"
#include "modalanswerer.h"
#include "modalscript.h"
#include "myabout.h"
#include "myusernamecard.h"
#include "personaldataform.h"
#include "recpictoround.h"
#include "screenshot.h"
#include "serviceconfig.h"
#include "systeminformation.h"
#include "systemsetting.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "traynotifier.h"
#include "urlrecorder.h"
#include "userself.h"
#include "widgethelpers.h"

namespace {

// Collects the top-level widgets whose class is T or derives from it. Qt lists hidden windows here
// too, so a count of 0 means the windows were destroyed, not just closed or hidden.
template <typename T>
QList<T*> Windows() {
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<T*>(widget)) found << w;
    return found;
}

}  // namespace

// Qt Test runs the slots in declaration order, and they share one login window and one set of
// services. A test that ends the session leaves it ended, and init() logs in again before the next
// one.
class TestMainFormMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        UsePrivateUserDirs(*m_work);
        LogInit(0, 0, nullptr, nullptr);
        QString error;
        QVERIFY2(m_services.start(DevServicesHost::defaultSeed(), {"business", "usercentre", "im"}, &error),
                 qPrintable(error));
        QVERIFY(m_services.writeServiceIni(m_work->file("service.ini")));
        {
            // The inner scope matters: destroying the QSettings object writes the new value to
            // disk, so the LoadFrom() below already reads it.
            QSettings settings(m_work->file("service.ini"), QSettings::IniFormat);
            settings.setValue("service/LoginDataPassword", "local-db-password");
        }
        ServiceConfig::Instance().LoadFrom(m_work->file("service.ini"));
        // Not the version the about box shows.
        m_work->write("pc.bin", "version=9.9.9");
        m_picture = m_work->write("avatar.png", SolidPng(Qt::darkMagenta));
        SystemInformation::Instance()->IsExit = false;
        // While these handlers are set, QDesktopServices::openUrl() calls m_urls.open() instead of
        // starting a browser. The file scheme is included so that a local address that slips
        // through is recorded too.
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, &m_urls, "open");
    }
    // Runs before each test function and each data row. The login window is missing only at the
    // start or after a test reset it; the main window is missing after any test that ended the
    // session.
    void init() {
        m_urls.opened.clear();
        if (!m_login) {
            m_login.reset(new LoginForm);
            m_login->show();
        }
        if (!mainForm()) QVERIFY(LogInThroughTheWindow(m_login.get(), "student", "student123"));
    }
    void cleanupTestCase() {
        // The handlers point at m_urls, so they are removed before that member is destroyed.
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
        m_login.reset();
        ClearQuitRequest();
        UserSelf::Shutdown();
        m_services.stop();
    }

    // One settings dialog while it is open, a new one once it was closed; its stay-on-top switch reaches
    // the main window through the menu.
    void settingsDialogThroughTheMenu() {
        MainForm* form = mainForm();
        form->slot_ShowMenuList();
        MenuList* menu = form->menuList();
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(menu->size(), QSize(142, 206));
        // The menu starts 33 pixels left of the window and ends 50 pixels above its lower edge.
        // With the window at (300, 100) and 700 high, the menu is at (267, 544) and ends at 750,
        // against 800 for the window.
        QCOMPARE(menu->pos(), QPoint(form->x() - 33, form->y() + form->height() - 206 - 50));
        // The result is not a check: the pause only gives an exposed menu time to paint before the
        // picture is taken.
        if (QTest::qWaitForWindowExposed(menu)) QTest::qWait(200);
        SaveScreenArea(menu->geometry().united(form->geometry()), "menu");

        Click(menu, "pushButton_sysyemSetting");
        // A QPointer turns null when its dialog is destroyed, which lets the later check tell a
        // replaced dialog from one that is shown again.
        QPointer<SystemSetting> first = menu->settingsDialog();
        QVERIFY(first && first->isVisible());
        Click(menu, "pushButton_sysyemSetting");
        QCOMPARE(menu->settingsDialog(), first.data());
        QCOMPARE(Windows<SystemSetting>().size(), 1);

        // The signal is emitted by hand in place of operating the switch. The flags are read
        // straight afterwards without waiting, so the whole path to the main window has to run
        // inside the emit.
        emit first->signal_mainTop(true);
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        emit first->signal_mainTop(false);
        QVERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));

        // Hiding is enough for the dialog to count as closed. The next click must then delete the
        // old one and build another, and with no polling here the old one has to be gone when
        // Click() returns.
        first->hide();
        Click(menu, "pushButton_sysyemSetting");
        QVERIFY(first.isNull());
        QVERIFY(menu->settingsDialog() && menu->settingsDialog()->isVisible());
        QCOMPARE(Windows<SystemSetting>().size(), 1);
        menu->settingsDialog()->hide();
    }

    // Each click makes an about box; the box shows the fixed version, mirrors the text's scrolling, is
    // dragged by its body and frees itself when closed.
    void aboutBoxes() {
        MenuList* menu = mainForm()->menuList();
        Click(menu, "pushButton_about");
        Click(menu, "pushButton_about");
        QList<MyAbout*> boxes = Windows<MyAbout>();
        QCOMPARE(boxes.size(), 2);
        MyAbout* about = boxes.first();
        QCOMPARE(Child<QLabel>(about, "label")->text(), QString::fromUtf8("版本 1.0.1"));
        SaveScreenshot(about, "about");
        const QString home = ServiceConfig::Instance().Value("HomePage");
        // Without this guard an empty setting would let the next comparison pass on an empty
        // button text.
        QVERIFY(!home.isEmpty());
        QCOMPARE(Child<QPushButton>(about, "pushButton_url")->text(), home);
        Click(about, "pushButton_url");
        QCOMPARE(m_urls.opened, QList<QUrl>{QUrl(home)});

        // A narrow text area makes the description longer than the area.
        auto* text = Child<QTextEdit>(about, "textEdit");
        text->setFixedHeight(40);
        // The scroll range follows from the layout of the text, which may need the event loop,
        // hence the polling.
        QTRY_VERIFY(text->verticalScrollBar()->maximum() > 0);
        auto* side = Child<QScrollBar>(about, "verticalScrollBar");
        QCOMPARE(side->maximum(), text->verticalScrollBar()->maximum());
        // An angle delta of -120 is one wheel notch downwards. The event goes to the viewport
        // because that is the widget which receives wheel input in a scroll area.
        QWheelEvent wheel(QPointF(20, 20), text->viewport()->mapToGlobal(QPoint(20, 20)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(text->viewport(), &wheel);
        // Checked before the comparison, since two bars that both stayed at 0 would match as well.
        QVERIFY(text->verticalScrollBar()->value() > 0);
        QCOMPARE(side->value(), text->verticalScrollBar()->value());

        about->move(100, 100);
        // The global start point is worked out once, before the drag, so the moving box does not
        // shift the later points.
        const QPoint start = about->mapToGlobal(QPoint(200, 120));
        SendMouse(about, QEvent::MouseButtonPress, start, Qt::LeftButton);
        SendMouse(about, QEvent::MouseMove, start + QPoint(30, 20), Qt::LeftButton);
        SendMouse(about, QEvent::MouseButtonRelease, start + QPoint(40, 25), Qt::NoButton);
        // The release offset counts, not just the last move: 100 + 40 and 100 + 25 give (140,
        // 125), while a box that followed the move event alone would stop at (130, 120).
        QCOMPARE(about->pos(), QPoint(140, 125));

        QPointer<MyAbout> closed(about);
        Click(about, "pushButton_affirm");
        QTRY_VERIFY(closed.isNull());
        Click(boxes.last(), "pushButton_close");
        QTRY_COMPARE(Windows<MyAbout>().size(), 0);
    }

    // "修改密码" opens the account page; a page whose setting is not http(s) is refused with a log line.
    void webPages() {
        MenuList* menu = mainForm()->menuList();
        Click(menu, "pushButton_changePassword");
        const QUrl site(ServiceConfig::Instance().Value("UserWebSite"));
        // Resolving an absolute path keeps the scheme, host and port of the setting and replaces
        // its whole path, so a setting ending in /a/b gives the same page.
        QCOMPARE(m_urls.opened, QList<QUrl>{site.resolved(QUrl("/mall/front/onLogin"))});

        m_urls.opened.clear();
        useSetting("HomePage", "file:///etc/passwd");
        // The log keeps growing during the run, so the test compares with the count taken before
        // the click rather than with a fixed number.
        const int refused = LogLineCount("web page: HomePage is not an http(s) address");
        Click(menu, "pushButton_about");
        MyAbout* about = Windows<MyAbout>().value(0);
        QVERIFY(about);
        Click(about, "pushButton_url");
        QVERIFY(m_urls.opened.isEmpty());
        QVERIFY(LogLineCount("web page: HomePage is not an http(s) address") > refused);
        about->close();
        // ServiceConfig is one shared instance, so the normal settings are loaded again for the
        // tests that follow.
        ServiceConfig::Instance().LoadFrom(m_work->file("service.ini"));
    }

    // The avatar opens the own profile; a save reaches the labels, the tray tool tip and the IM card, and
    // an uploaded avatar both windows.
    void ownProfileReachesTheMainWindow() {
        MainForm* form = mainForm();
        QTest::mouseClick(Child<QLabel>(form, "label_headImage"), Qt::LeftButton);
        PersonalDataForm* profile = form->personalDataForm();
        QVERIFY(profile && profile->isVisible());
        QCOMPARE(Child<QTextEdit>(profile, "textEdit_Nick")->toPlainText(), QString::fromUtf8("小明"));
        QTest::mouseClick(Child<QLabel>(form, "label_headImage"), Qt::LeftButton);
        QCOMPARE(form->personalDataForm(), profile);  // the same window, brought forward

        Click(profile, "toolButton_editSelf");
        Child<QLineEdit>(profile, "lineEdit_nickEdit")->setText(QString::fromUtf8("明明"));
        // This signature holds characters with a meaning in HTML and in URL-encoded forms. It must
        // come back unchanged, and the label must show the tags as text, which a QLabel in its
        // default automatic format would render as bold.
        Child<QLineEdit>(profile, "lineEdit_signatureEdit")->setText("<b>a&b=c</b>");
        Child<QLineEdit>(profile, "lineEdit_emailEdit")->setText("ming@school.cn");
        Click(profile, "pushButton_saveSelf");
        QCOMPARE(Child<QLabel>(form, "label_nick")->text(), QString::fromUtf8("明明"));
        QCOMPARE(Child<QLabel>(form, "label_signature")->text(), QString("<b>a&b=c</b>"));
        QCOMPARE(Child<QLabel>(form, "label_signature")->textFormat(), Qt::PlainText);
        QCOMPARE(form->trayNotifier()->toolTip(), QString::fromUtf8("Kelvora：明明(student)"));
        {
            // The card is read under its lock, and the braces release the lock before the modal
            // dialogs below start running.
            std::lock_guard<std::recursive_mutex> lock(MyUserNameCardLock());
            QCOMPARE(QString::fromStdString(MyUserNameCard().GetName()), QString::fromUtf8("明明"));
            QCOMPARE(QString::fromStdString(MyUserNameCard().GetSignature()), QString("<b>a&b=c</b>"));
        }

        // The steps are set up before the click that opens the editor, because that click does not
        // return until the dialogs are done. The file dialog runs nested inside the editor's add
        // click, after which the editor is up again for the save step.
        ModalScript script;
        script.on<EditPersonalIcon>([](EditPersonalIcon* d) { Click(d, "pushButton_add"); });
        const QString path = m_picture;
        script.on<QFileDialog>([path](QFileDialog* d) {
            d->findChild<QLineEdit*>("fileNameEdit")->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(d)->accept();
        });
        script.on<EditPersonalIcon>([](EditPersonalIcon* d) { Click(d, "pushButton_save"); });
        const QString before = UserSelf::Instance()->icon;
        QTest::mouseClick(Child<QLabel>(profile, "label_headImage"), Qt::LeftButton);
        QCOMPARE(script.remaining(), 0);
        const QString url = UserSelf::Instance()->icon;
        QVERIFY(url != before);
        const QString cached = "icon/" + RecPicToRound::urlFileBaseName(url) + ".png";
        QTRY_VERIFY(Child<QLabel>(form, "label_headImage")->styleSheet().contains(cached));
        QTRY_VERIFY(Child<QLabel>(profile, "label_headImage")->styleSheet().contains(cached));
        profile->close();
    }

    // Cancel in the switch question changes nothing; OK reaches the login window.
    void accountSwitchFromTheMenu() {
        MainForm* form = mainForm();
        form->slot_ShowMenuList();
        {
            // Each answerer lives in its own block, so the one that cancels is gone before the one
            // that confirms is made.
            ModalAnswerer cancel("pushButton_cancel");
            Click(form->menuList(), "pushButton_switchAccount");
            QCOMPARE(cancel.answered(), 1);
        }
        QCOMPARE(mainForm(), form);
        QVERIFY(m_login->isInSession());
        {
            ModalAnswerer ok("pushButton_ok");
            Click(form->menuList(), "pushButton_switchAccount");
            QCOMPARE(ok.answered(), 1);
        }
        QTRY_VERIFY(!mainForm());
        QVERIFY(!m_login->isInSession());
        QVERIFY(m_login->isVisible());
        QTRY_COMPARE(Windows<MenuList>().size(), 0);
        QCOMPARE(Windows<PersonalDataForm>().size(), 0);
    }

    // A kick-out inside each modal loop of these windows ends the session: the main window and its
    // profile window go, every dialog is deleted once, nothing is touched after its owner went.
    void kickOutInsideAModalLoop_data() {
        QTest::addColumn<QString>("loop");
        for (const char* loop :
             {"save tip", "editor", "file dialog", "no-picture box", "editor tip", "switch question"})
            QTest::newRow(loop) << loop;
    }
    void kickOutInsideAModalLoop() {
        QFETCH(QString, loop);
        MainForm* form = mainForm();
        LoginForm* login = m_login.get();
        // The lambda holds the login window, not the main form, because the main form goes away as
        // a result of the call.
        auto kickOut = [login] { login->slot_OnKicOut(QString()); };
        auto answerTip = [](BaseTipWidget* t) { t->ui->pushButton_ok->click(); };
        ModalScript script;
        // This file of 1,048,576 'x' bytes is not a picture; choosing it makes the editor show the
        // tip that the "editor tip" row needs.
        const QString big = m_work->write("big.png", QByteArray(1048576, 'x'));

        if (loop == "switch question") {
            script.on<BaseTipWidget>([kickOut](BaseTipWidget*) { kickOut(); });
            script.on<BaseTipWidget>(answerTip);  // the kick-out's own tip: back to the login window
            // The question is still open after the kick-out has been handled inside it. Cancelling
            // ends its loop without asking for another switch.
            script.on<BaseTipWidget>([](BaseTipWidget* t) { t->ui->pushButton_cancel->click(); });
            form->slot_switchAccountWarinning();
        } else {
            form->slot_ShowPersonalDataForm();
            PersonalDataForm* profile = form->personalDataForm();
            if (loop == "save tip") {
                Click(profile, "toolButton_editSelf");
                Child<QLineEdit>(profile, "lineEdit_emailEdit")->setText("ming@school.cn");
                UserSelf::Instance()->token = "not-a-token";  // the save fails with a tip
                // Three tips are answered in nested order: the save's tip triggers the kick-out,
                // the kick-out's own tip is confirmed, and then the save's tip, still waiting
                // underneath, is confirmed.
                script.on<BaseTipWidget>([kickOut](BaseTipWidget*) { kickOut(); });
                script.on<BaseTipWidget>(answerTip);
                script.on<BaseTipWidget>(answerTip);  // the save's tip outlives its window
                Click(profile, "pushButton_saveSelf");
            } else {
                // No step closes the editor here, nor the file dialog or message box in their
                // rows. Ending the session has to end those loops, or slot_showEditIcon() below
                // would not return.
                if (loop == "editor")
                    script.on<EditPersonalIcon>([kickOut](EditPersonalIcon*) { kickOut(); });
                if (loop != "editor")
                    script.on<EditPersonalIcon>([](EditPersonalIcon* d) { Click(d, "pushButton_add"); });
                if (loop == "file dialog") script.on<QFileDialog>([kickOut](QFileDialog*) { kickOut(); });
                if (loop == "no-picture box") {
                    script.on<QFileDialog>([](QFileDialog* d) { d->reject(); });
                    script.on<QMessageBox>([kickOut](QMessageBox*) { kickOut(); });
                }
                if (loop == "editor tip") {
                    script.on<QFileDialog>([big](QFileDialog* d) {
                        d->findChild<QLineEdit*>("fileNameEdit")->setText(big);
                        static_cast<QDialog*>(d)->accept();
                    });
                    script.on<BaseTipWidget>([kickOut](BaseTipWidget*) { kickOut(); });
                    script.on<BaseTipWidget>(answerTip);
                    script.on<BaseTipWidget>(answerTip);
                } else {
                    // Only the kick-out's own tip is left to confirm. The "no-picture box" row
                    // thus has four steps: add, reject the file dialog, kick out, confirm.
                    script.on<BaseTipWidget>(answerTip);
                }
                profile->slot_showEditIcon();
            }
        }
        // A leftover step would mean that an expected dialog never appeared and the row did not
        // test its loop.
        QCOMPARE(script.remaining(), 0);
        // From here on the form pointer must not be used, as the main window is being deleted.
        QTRY_VERIFY(!mainForm());
        QVERIFY(!m_login->isInSession());
        QTRY_COMPARE(Windows<PersonalDataForm>().size(), 0);
        QTRY_COMPARE(Windows<EditPersonalIcon>().size(), 0);
        QTRY_COMPARE(Windows<BaseTipWidget>().size(), 0);
        QTRY_COMPARE(Windows<MenuList>().size(), 0);
    }

    // The menu's exit runs the teardown inside the menu's own click and quits.
    void exitFromTheMenu() {
        MainForm* form = mainForm();
        form->slot_ShowMenuList();
        QPointer<MenuList> menu = form->menuList();
        // The click is delayed so that it happens inside the loop of RunUntilQuit(); a quit
        // requested before an event loop runs has no effect. With the menu as context object, the
        // timer does not fire if the menu is already gone.
        QTimer::singleShot(0, menu, [menu] { Click(menu, "pushButton_exit"); });
        QCOMPARE(RunUntilQuit(20000), 0);
        QVERIFY(!m_login->isInSession());
        QTRY_VERIFY(menu.isNull());
        // Exactly one line is expected because no other test here clicks the exit button.
        QCOMPARE(LogLineCount("MainMenu Clicked Exit... so, notify MainForm to Check Out System..."), 1);
        m_login.reset();
        ClearQuitRequest();
        UserSelf::Instance()->StopConnectSvr();
    }

private:
    // Looked up afresh on each call and null once the session has ended, so no stored pointer can
    // outlive the window.
    static MainForm* mainForm() { return FindMainForm(); }
    // Changes one setting in a copy and loads that copy. service.ini stays as it was, so loading
    // it again undoes the change.
    void useSetting(const QString& key, const QString& value) {
        const QString ini = m_work->file("other.ini");
        // QFile::copy() does not overwrite an existing file, so a copy left by an earlier call has
        // to go first.
        QFile::remove(ini);
        QFile::copy(m_work->file("service.ini"), ini);
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("service/" + key, value);
        // The settings object is still alive when LoadFrom() reads the file, so the value must be
        // written out now.
        settings.sync();
        ServiceConfig::Instance().LoadFrom(ini);
    }

    // Members are destroyed in reverse order, so the working directory, declared first, outlives
    // the login window and the services.
    std::unique_ptr<TempWorkDir> m_work;
    DevServicesHost m_services;
    std::unique_ptr<LoginForm> m_login;
    UrlRecorder m_urls;
    QString m_picture;
};

// QTEST_MAIN creates the QApplication that the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainFormMenu)
#include "test_mainform_menu.moc"
