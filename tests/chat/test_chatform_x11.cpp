// The chat window's maximise button under a window manager (openbox) on an X server of the suite's own:
// the window fills the screen with the history pane closed as well as open, and comes back to its size.
#include <QTest>

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

#include "chatform.h"
#include "log.h"
#include "ownxserver.h"
#include "screenshot.h"
#include "userself.h"
#include "windowtranslucency.h"

// Both tests need a real window manager, because maximising and restoring are requests that
// openbox answers on the X server. QtTest calls initTestCase first, which starts it on the server
// handed to the constructor; each test then builds its own ChatForm and polls until the window
// manager has replied.
class TestChatFormX11 : public QObject {
    Q_OBJECT

public:
    explicit TestChatFormX11(OwnXServer* server) : m_server(server) {}

private slots:
    // QFAIL returns from here at once, and QtTest then runs none of the test methods, so a machine
    // lacking the X server or openbox reports that cause instead of timeouts.
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb") QFAIL("its own X server did not start (scripts/setup installs Xvfb)");
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (openbox.isEmpty()) QFAIL("openbox is not installed (scripts/setup installs it)");
        LogInit(0, 0, nullptr, nullptr);
        UserSelf::Instance()->userIdText = "10002";
        QVERIFY(m_server->run(openbox, {"--sm-disable"}));
        // Ready once it names its check window on the root.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                // The macro evaluates this lambda again at each poll, so each try starts a new
                // xprop. Its output has "window id" only once the property is set.
                QProcess xprop;
                xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
                return xprop.waitForFinished() && xprop.readAll().contains("window id");
            }(),
            15000);
    }

    void maximiseAndRestore_data() {
        QTest::addColumn<bool>("paneOpen");
        QTest::addColumn<QSize>("normal");
        // The two widths differ by 538 pixels, which the open history pane adds; the height stays
        // 633.
        QTest::newRow("pane closed") << false << QSize(764, 633);
        QTest::newRow("pane open") << true << QSize(1302, 633);
    }
    void maximiseAndRestore() {
        QFETCH(bool, paneOpen);
        QFETCH(QSize, normal);
        UserInfo contact;
        contact.accid = "10001";
        contact.nick = "Friend";
        contact.relation = 1;
        ChatForm form(contact);
        // The test never calls show(), so this wait depends on ChatForm showing itself when
        // constructed.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (paneOpen) form.slot_history();
        QTRY_COMPARE(form.size(), normal);

        auto* max = form.findChild<QPushButton*>("pushButton_max");
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        max->click();
        // click() changes the checked state before it returns, while the size follows only after
        // the window manager's answer and has to be polled.
        QVERIFY(max->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(form.size(), screen, 10000);
        QVERIFY(form.isMaximized());
        if (!paneOpen) SaveScreenArea(QRect(QPoint(0, 0), screen), "chat_maximised_pane_closed");

        max->click();
        QTRY_COMPARE_WITH_TIMEOUT(form.size(), normal, 10000);
        QVERIFY(!form.isMaximized());
        // The closed pane's window is fixed again.
        if (!paneOpen) QCOMPARE(form.maximumSize(), normal);
    }

    // Maximised, the window reaches the screen's edges with its own pixels: no see-through margin shows the
    // window below, with or without a compositing manager. Restored, the margin is back.
    void maximisedShowsNothingBelow() {
        // A borderless red window over the whole screen serves as the detector: wherever the chat
        // window lets something through, the grabbed picture turns red.
        QWidget below;
        below.setWindowFlags(Qt::FramelessWindowHint);
        below.setPalette(QPalette(QColor(220, 30, 30)));
        below.setAutoFillBackground(true);
        below.setGeometry(QGuiApplication::primaryScreen()->geometry());
        below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        // Returns an empty string on success and the reason on failure. QVERIFY cannot be used
        // inside, as it returns without a value. Each call builds its own ChatForm, which is gone
        // again when the call returns.
        auto check = [&](const char* shot) -> QString {
            UserInfo contact;
            contact.accid = "10001";
            contact.nick = "Friend";
            contact.relation = 1;
            ChatForm form(contact);
            if (!QTest::qWaitForWindowExposed(&form)) return "not shown";
            auto* max = form.findChild<QPushButton*>("pushButton_max");
            max->click();
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            // Compares the geometry and not just the size, so a window of the right size at the
            // wrong position does not pass.
            if (!QTest::qWaitFor([&] { return form.geometry() == screen; }, 10000)) return "not maximised";
            // The geometry can be right before the new contents are painted, so the grab waits
            // half a second.
            QTest::qWait(500);
            // Window 0 stands for the whole screen, so the picture holds what the user would see,
            // including anything below the chat window.
            const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            SaveScreenArea(screen, shot);
            // Probes 12 pixels inwards from the middle of each side, 48 points in all. right() and
            // bottom() are the last pixels inside the rectangle, so i = 0 is the outermost one.
            for (int i = 0; i < 12; ++i) {
                for (const QPoint& p : {QPoint(screen.left() + i, screen.center().y()),
                                        QPoint(screen.right() - i, screen.center().y()),
                                        QPoint(screen.center().x(), screen.top() + i),
                                        QPoint(screen.center().x(), screen.bottom() - i)}) {
                    const QColor c = image.pixelColor(p);
                    // The red of the window below, (220, 30, 30), meets both limits; white or
                    // light grey fails on green.
                    if (c.red() > 180 && c.green() < 80) return QString("(%1,%2) shows the window below").arg(p.x()).arg(p.y());
                }
            }
            max->click();
            // The state and the size can change at different moments, so both must hold before the
            // margin is looked at.
            if (!QTest::qWaitFor([&] { return !form.isMaximized() && form.width() < screen.width(); }, 10000))
                return "not restored";
            // The window manager's word on the state may come after ours.
            if (!QTest::qWaitFor([&] { return form.layout()->contentsMargins().left() != 0; }, 5000))
                return QString("restored without its margin (%1)").arg(int(form.windowState()));
            return QString();
        };
        QCOMPARE(check("chat_maximised_no_compositor"), QString());
        const QString xcompmgr = QStandardPaths::findExecutable("xcompmgr");
        if (xcompmgr.isEmpty()) QFAIL("xcompmgr is not installed (scripts/setup installs it)");
        QProcess* manager = m_server->run(xcompmgr);
        QVERIFY(manager);
        QTRY_VERIFY(WindowTranslucency::translucent());
        // The result is kept and compared only after the compositor is stopped, because a failing
        // QCOMPARE returns at once and would leave it running.
        const QString withManager = check("chat_maximised_with_compositor");
        m_server->stop(manager);
        QCOMPARE(withManager, QString());
    }

private:
    OwnXServer* m_server;
};

KV_OWN_X_SERVER_MAIN(TestChatFormX11)
#include "test_chatform_x11.moc"
