// The tray icon on a real X server with a test tray host: clicks through XTest reach the main window,
// the tray menu opens at the icon and hides at a click in another client, a tray that starts later docks
// the icon, and a closed window comes back from the tray.
#include <QSignalSpy>
#include <QTest>

#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>

#include <memory>

#include "log.h"
#include "mainform.h"
#include "screenshot.h"
#include "systeminformation.h"
#include "tempworkdir.h"
#include "traymenuwidget.h"
#include "traynotifier.h"
#include "userself.h"
#include "x11testdesk.h"
#include "xembedtrayhost.h"

#include <X11/extensions/XTest.h>

Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

class TestMainFormTrayX11 : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    X11TestDesk m_desk;
    XEmbedTrayHost m_tray;
    std::unique_ptr<MainForm> m_form;
    QRect m_trayArea;

    void click(const QPoint& at, unsigned button = 1, bool twice = false) {
        Display* d = m_desk.display();
        XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
        for (int i = 0; i < (twice ? 2 : 1); ++i) {
            XTestFakeButtonEvent(d, button, True, CurrentTime);
            XTestFakeButtonEvent(d, button, False, CurrentTime);
        }
        XFlush(d);
    }

private slots:
    void initTestCase() {
        qRegisterMetaType<QSystemTrayIcon::ActivationReason>();
        m_work.reset(new TempWorkDir);
        LogInit(0, 0, nullptr, nullptr);
        QVERIFY(m_desk.open());
        int event = 0, error = 0, major = 0, minor = 0;
        QVERIFY(XTestQueryExtension(m_desk.display(), &event, &error, &major, &minor));
        SystemInformation::Instance()->IsExit = false;
        UserSelf::Instance()->nick = QStringLiteral("小明");
        UserSelf::Instance()->account = QStringLiteral("student");
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        m_trayArea = QRect(screen.right() - 119, screen.bottom() - 23, 120, 24);
    }

    void cleanupTestCase() {
        m_form.reset();
        m_tray.stop();
        UserSelf::Shutdown();
    }

    // Logged in with no tray; a tray host that starts then docks the icon.
    void aTrayStartedLaterDocksTheIcon() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        m_form.reset(new MainForm(nullptr, "1.0.1"));
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(m_tray.start(m_trayArea));
        QTRY_VERIFY_WITH_TIMEOUT(m_tray.icons().size() == 1, 5000);
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    }

    // Left click, double click and right click reach the window's slot with their reasons.
    void clicksReachTheWindow_data() {
        QTest::addColumn<unsigned>("button");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::newRow("left") << 1u << false << QSystemTrayIcon::Trigger;
        QTest::newRow("double") << 1u << true << QSystemTrayIcon::DoubleClick;
        QTest::newRow("right") << 3u << false << QSystemTrayIcon::Context;
    }
    void clicksReachTheWindow() {
        QFETCH(unsigned, button);
        QFETCH(bool, twice);
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QSignalSpy spy(m_form->trayNotifier()->trayIcon(), &QSystemTrayIcon::activated);
        click(m_tray.iconRect(0).center(), button, twice);
        QTRY_VERIFY(!spy.isEmpty());
        QTRY_VERIFY(spy.contains(QList<QVariant>{QVariant::fromValue(reason)}));
        if (reason == QSystemTrayIcon::Context) {
            TrayMenuWidget* menu = m_form->trayMenuWidget();
            QVERIFY(menu);
            QTRY_VERIFY(menu->isVisible());
            // At the icon, kept on the screen.
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            QVERIFY(screen.contains(menu->frameGeometry()));
            QVERIFY(qAbs(menu->geometry().bottom() - m_tray.iconRect(0).top()) <= 2);
            SaveScreenshot(menu, "tray_menu");
        }
    }

    // A click in another client's window hides the menu.
    void aClickElsewhereHidesTheMenu() {
        TrayMenuWidget* menu = m_form->trayMenuWidget();
        QVERIFY(menu && menu->isVisible());
        const Window other = m_desk.makeWindow(QRect(10, 10, 80, 80), 0x00ff00);
        Q_UNUSED(other);
        click(QPoint(50, 50));
        QTRY_VERIFY(menu->isHidden());
        m_desk.destroyWindows();
    }

    // Each menu button says its action once and hides the menu.
    void menuButtonsActOnce_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("action");
        QTest::newRow("open") << "pushButton_openMainFrom" << int(TrayMenuWidget::OpenMainForm);
        QTest::newRow("exit") << "pushButton_exit" << int(TrayMenuWidget::Exit);
    }
    void menuButtonsActOnce() {
        QFETCH(QString, button);
        QFETCH(int, action);
        TrayMenuWidget menu;
        menu.show();
        QList<int> said;
        connect(&menu, &TrayMenuWidget::signal_trayAction, this,
                [&said](TrayMenuWidget::en_trayAction a) { said << int(a); });
        QTest::mouseClick(menu.findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(said, QList<int>{action});
        QVERIFY(menu.isHidden());
    }

    // With a tray, close hides the window into it and a click brings it back.
    void closeHidesIntoTheTray() {
        m_form->showNormal();
        QTest::mouseClick(m_form->findChild<QPushButton*>("pushButton_close"), Qt::LeftButton);
        QVERIFY(m_form->isHidden());
        click(m_tray.iconRect(0).center());
        QTRY_VERIFY(m_form->isVisible());
    }
};

QTEST_MAIN(TestMainFormTrayX11)
#include "test_mainform_tray_x11.moc"
