// The login window's user-centre checks against a centre that takes the request and never answers.
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include "log.h"
#include "serviceconfig.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "usercentrecheck.h"

class TestUserCentreCheck : public QObject {
    Q_OBJECT
    TempWorkDir m_work;

private slots:
    void initTestCase() { QVERIFY(LogInit(0, 0, nullptr, nullptr)); }

    // Closing the window (the application) while a check is held cancels it: the destructor does not wait
    // for the HTTP client's time-out, and nobody is answered.
    void heldCheckIsCancelledOnClose() {
        QTcpServer centre;
        QVERIFY(centre.listen(QHostAddress::LocalHost));
        const QString ini = m_work.file("service.ini");
        QSettings(ini, QSettings::IniFormat)
            .setValue("service/UserCentreUrl", QString("http://127.0.0.1:%1").arg(centre.serverPort()));
        ServiceConfig::Instance().LoadFrom(ini);

        int answers = 0;
        auto check = std::make_unique<UserCentreCheck>([&](int, const LoginVerifyResult&) { ++answers; });
        QVERIFY(check->start("student", "digest", "") != 0);
        QTRY_VERIFY_WITH_TIMEOUT(centre.hasPendingConnections(), 10000);
        std::unique_ptr<QTcpSocket> held(centre.nextPendingConnection());
        QTRY_VERIFY_WITH_TIMEOUT(held->peek(64).startsWith("GET /vodrin/api/userLogin/"), 10000);

        check.reset();
        QCOMPARE(LogLineCount("login verify cancelled while it waited"), 1);
        QVERIFY(held->state() == QAbstractSocket::UnconnectedState || held->waitForDisconnected(5000));
        QCoreApplication::processEvents();
        QCOMPARE(answers, 0);
    }
};

QTEST_GUILESS_MAIN(TestUserCentreCheck)
#include "test_usercentrecheck.moc"
