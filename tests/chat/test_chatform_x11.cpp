// The chat window's maximise button under a window manager (openbox) on an X server of the suite's own:
// the window fills the screen with the history pane closed as well as open, and comes back to its size.
#include <QtTest>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

#include "chatform.h"
#include "log.h"
#include "ownxserver.h"
#include "screenshot.h"
#include "userself.h"

class TestChatFormX11 : public QObject {
    Q_OBJECT

public:
    explicit TestChatFormX11(OwnXServer* server) : m_server(server) {}

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb") QSKIP("needs Xvfb");
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (openbox.isEmpty()) QSKIP("openbox is not installed (scripts/setup)");
        LogInit(0, 0, nullptr, nullptr);
        UserSelf::Instance()->userIdText = "10002";
        QVERIFY(m_server->run(openbox, {"--sm-disable"}));
        // Ready once it names its check window on the root.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                QProcess xprop;
                xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
                return xprop.waitForFinished() && xprop.readAll().contains("window id");
            }(),
            15000);
    }

    void maximiseAndRestore_data() {
        QTest::addColumn<bool>("paneOpen");
        QTest::addColumn<QSize>("normal");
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
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (paneOpen) form.slot_history();
        QTRY_COMPARE(form.size(), normal);

        auto* max = form.findChild<QPushButton*>("pushButton_max");
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        max->click();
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

private:
    OwnXServer* m_server;
};

KV_OWN_X_SERVER_MAIN(TestChatFormX11)
#include "test_chatform_x11.moc"
