// kelvora-services' user centre on a LAN of the suite's own against a crowd of hosts, each holding
// half-sent requests and opening a new one the moment one is closed: the door is full all along, and
// a user on the LAN and one on the services' machine still sign in. Run as root: the LAN is a pair of
// network namespaces of the suite's, and the services and the crowd run as two other users.
#include <QTest>

#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "servicesprocess.h"
#include "tempworkdir.h"
#include "testlan.h"
#include "treepath.h"
#include "testuser.h"

namespace {
// The crowd: hosts, and half-sent requests held by each; more than the door holds at the usual hard limit.
constexpr int kHosts = 200;
constexpr int kPerHost = 80;
// The user on the LAN is its last host.
constexpr int kLanUser = kHosts;
// Sign-ins each user tries while the crowd is at the door, one after the other, and how long each may take.
constexpr int kTries = 10;
constexpr int kWithinMs = 5000;
constexpr int kBetweenTriesMs = 300;
}  // namespace

class TestLanFlood : public QObject {
    Q_OBJECT

    TempWorkDir m_work;
    TestLan m_lan;
    ServicesProcess m_services;
    QString m_config;
    quint16 m_port = 0;

    int logLines(const QByteArray& text) const {
        int count = 0;
        const QDir dir(m_config + "/Log");
        for (const QString& name : dir.entryList({"kelvora-services-*.log"})) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray& line : file.readAll().split('\n')) count += line.contains(text);
        }
        return count;
    }

    // `account`'s sign-ins, kTries of them, from `from` on the LAN, or from this machine where null: how
    // long each took, -1 for one refused or not answered in time.
    std::vector<qint64> signIns(const char* from, const QByteArray& account) const {
        std::vector<qint64> times;
        for (int i = 0; i < kTries; ++i) {
            if (i > 0) ::usleep(kBetweenTriesMs * 1000);
            times.push_back(SignInTime(from, TestLan::kServer, m_port, account, "student123", kWithinMs));
        }
        return times;
    }

    static QString summary(const std::vector<qint64>& times) {
        int signedIn = 0;
        qint64 slowest = 0;
        QStringList each;
        for (qint64 ms : times) {
            signedIn += ms >= 0;
            slowest = std::max(slowest, ms);
            each << QString::number(ms);
        }
        return QString("%1 of %2 signed in, the slowest in %3 ms (%4)")
            .arg(signedIn)
            .arg(times.size())
            .arg(slowest)
            .arg(each.join(' '));
    }
    static int signedIn(const std::vector<qint64>& times) {
        return int(std::count_if(times.begin(), times.end(), [](qint64 ms) { return ms >= 0; }));
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0) QSKIP("needs root: the suite's LAN is made of network namespaces");
        QString error;
        QVERIFY2(m_lan.open(kHosts + 1, &error), qPrintable(error));
        m_config = m_work.path() + "/services";
        QVERIFY(m_services.start(KELVORA_SERVICES, m_config,
                                 {"--only", "usercentre", "--listen", TestLan::kServer}));
        m_port = quint16(QUrl(m_services.serviceValue("UserCentreUrl")).port());
        QVERIFY(m_port > 0);
    }

    // 200 hosts of the LAN holding 80 half-sent requests each at the user centre, each closed one coming
    // back at once: a user on the LAN and one on the services' machine sign in nearly every time, each in
    // good time. The crowd filled the door and came back again and again: the attack was there to be seen.
    void signInsGetThroughALanCrowd() {
        // Whole headers, bodies that never come: held until the request's time-out.
        const QByteArray request =
            "POST /authcenter/userDetail/changeDetail.htmls HTTP/1.1\r\nContent-Length: 100\r\n\r\nnick=";
        const QByteArray lanUser = TestLan::host(kLanUser);
        // Each signs in without the crowd.
        qint64 alone = -1;
        std::thread([&] {
            if (::setns(m_lan.lan(), CLONE_NEWNET) == 0)
                alone = SignInTime(lanUser.constData(), TestLan::kServer, m_port, "student", "student123",
                                   kWithinMs);
        }).join();
        QVERIFY2(alone >= 0, "the user on the LAN did not sign in without the crowd");
        QVERIFY2(SignInTime(nullptr, TestLan::kServer, m_port, "student2", "student123", kWithinMs) >= 0,
                 "the user on the services' machine did not sign in without the crowd");
        LanFlood crowd(m_lan, TestUser::second(), kHosts, kPerHost, TestLan::kServer, m_port, request);
        // The crowd fills the door first, and holds it: its arrival is not what is judged.
        QTRY_VERIFY_WITH_TIMEOUT(logLines("usercentre from 198.18.") >= 1, 30000);
        QTest::qWait(3000);
        std::vector<qint64> onLan, onMachine;
        std::thread lan([&] {
            // This thread's sockets are the LAN's.
            if (::setns(m_lan.lan(), CLONE_NEWNET) == 0) onLan = signIns(lanUser.constData(), "student");
        });
        std::thread machine([&] { onMachine = signIns(nullptr, "student2"); });
        lan.join();
        machine.join();
        const LanFlood::Counts counts = crowd.stop();
        qInfo("the crowd: %lld connections opened, %lld ended by the services, %lld held at most",
              counts.opened, counts.ended, counts.mostHeld);
        qInfo("a user on the LAN: %s", qPrintable(summary(onLan)));
        qInfo("a user on the services' machine: %s", qPrintable(summary(onMachine)));
        // The control: the door was full (above), and the crowd came back for each connection it lost.
        QVERIFY2(counts.ended >= kHosts * kPerHost, qPrintable(QString("%1 ended").arg(counts.ended)));
        QVERIFY2(signedIn(onLan) * 10 >= 9 * kTries, qPrintable(summary(onLan)));
        QVERIFY2(signedIn(onMachine) * 10 >= 9 * kTries, qPrintable(summary(onMachine)));
    }
};

QTEST_GUILESS_MAIN(TestLanFlood)
#include "test_lanflood.moc"
