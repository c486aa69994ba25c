// A class member as an attacker at the doors of the user centre, the business server, the IM service and
// the live service: kelvora-services in its own process, the teacher and a student each a scripted client,
// and the attacker 小红 (student2, 10003), signed in as herself with her own service.ini, knowing the others'
// accounts and ids as every classroom shows them. Each try is refused, and the teacher and the student go on
// as before.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "Agreement.pb.h"
#include "businesspeer.h"
#include "imlineclient.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
#include "roadclients.h"
#include "serviceconfig.h"
#include "usercentresignin.h"

namespace {
const char kOnMicPlayer[] = "11111111111111111";

bool Publishing(const QJsonObject& s) { return s["camera"] == 1 && s["published"] == "release-501"; }
bool Plays(const QJsonObject& s) { return s["plays"].toArray().contains("release-501"); }
bool InClass(const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); }
}  // namespace

class TestRoadIdentityAttacks : public RoadClients::Suite {
    Q_OBJECT
    QMap<QString, QString> m_ini;
    std::unique_ptr<RoadClients::Client> m_teacher, m_student;
    BusinessPeer m_attacker;

    // The proof the attacker shows for a row: her own token, a made-up one, none, or a ticket she makes.
    QString proof(const QString& kind) const {
        const QString own = m_attacker.token();
        if (kind == "own token") return own;
        if (kind == "made-up token") return QString(32, 'a');
        if (kind == "own ticket") return QString::fromStdString(livemedia::OnMicTicket(own.toStdString(), "501"));
        return QString("");
    }
    // The teacher and the student are unharmed: in class, publishing and playing.
    bool classGoesOn() {
        return m_teacher->waitFor([](const QJsonObject& s) { return InClass(s) && Publishing(s); },
                                  "the teacher in class, publishing") &&
               m_student->waitFor([](const QJsonObject& s) { return InClass(s) && Plays(s); },
                                  "the student in class, playing");
    }

private slots:
    void initTestCase() {
        QVERIFY(startServices());
        const QString ini = m_work->file("services/service.ini");
        QSettings settings(ini, QSettings::IniFormat);
        settings.beginGroup("service");
        for (const QString& key : settings.childKeys()) m_ini[key] = settings.value(key).toString();
        QVERIFY(!m_ini.contains("ImLoginPassword"));
        ServiceConfig::Instance().LoadFrom(ini);
        QVERIFY(m_attacker.login(10003, "student2", "student123"));
    }

    void cleanupTestCase() {
        for (auto* client : {m_teacher.get(), m_student.get()})
            if (client) client->stop();
        stopServices();
    }

    // From the teacher's own machine, before the teacher signs in, the attacker guesses the teacher's
    // password: every guess is read and refused, those in the wait as "too many attempts". The teacher's
    // right password is then accepted, after the wait at worst, and the lesson starts.
    void guessingLocksNobodyOut() {
        const QString centre = m_ini["UserCentreUrl"];
        for (int i = 0; i < 7; ++i) {
            const QJsonObject reply = UserCentreCheck(centre, "teacher", "guess" + QString::number(i));
            const int status = reply.value("status").toInt(-1);
            QVERIFY2(status == 6106 || status == 6108, qPrintable(QString::number(status)));
            if (status == 6108) QVERIFY(reply.value("retryAfter").toInt() > 0);
        }
        m_teacher.reset(new RoadClients::Client("teacher", clientDir("teacher")));
        QVERIFY(m_teacher->start({"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}));
        m_student.reset(new RoadClients::Client("student", clientDir("student")));
        QVERIFY(m_student->start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(classGoesOn());
    }

    void doorsRefuseTheAttacker_data() {
        QTest::addColumn<QString>("door");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("proof");
        QTest::newRow("live login as the teacher, own token") << "live" << "10001" << "own token";
        QTest::newRow("live login as the teacher, no token") << "live" << "10001" << "none";
        QTest::newRow("live login as the teacher, made-up token") << "live" << "10001" << "made-up token";
        QTest::newRow("live login as the student, own token") << "live" << "10002" << "own token";
        QTest::newRow("live login as the sound player, own token") << "live" << kOnMicPlayer << "own token";
        QTest::newRow("live login as the sound player, own ticket") << "live" << kOnMicPlayer << "own ticket";
        QTest::newRow("IM login as the teacher, own token") << "im" << "10001" << "own token";
        QTest::newRow("IM login as the teacher, no token") << "im" << "10001" << "none";
        QTest::newRow("IM login as the student, made-up token") << "im" << "10002" << "made-up token";
        QTest::newRow("business login as the teacher, own token") << "business" << "10001" << "own token";
        QTest::newRow("business login as the teacher, no token") << "business" << "10001" << "none";
        QTest::newRow("business login as the student, made-up token") << "business" << "10002" << "made-up token";
    }
    // A second client of another user, with anything the attacker holds as the proof: refused, and the
    // user it names keeps their session, their IM login and their live login.
    void doorsRefuseTheAttacker() {
        QFETCH(QString, door);
        QFETCH(QString, user);
        QFETCH(QString, proof);
        const QString token = this->proof(proof);
        if (door == "live") {
            LiveLinePeer peer(m_ini["LiveServicePort"].toInt());
            QVERIFY(peer.hello(m_ini));  // the application's id and signature are in every service.ini
            QCOMPARE(peer.login(user, "501", token), 1006);
            QCOMPARE(peer.code({{"op", "publish"}, {"stream", "release-501"}}), 1002);
        } else if (door == "im") {
            ImLineClient peer(quint16(m_ini["ImPort"].toInt()));
            QCOMPARE(peer.call("login", {{"app_key", m_ini["ImAppKey"]}, {"account", user}, {"password", token}})
                         .value("code")
                         .toInt(),
                     302);
        } else {
            BusinessPeer peer;
            const QString account = user == "10001" ? "teacher" : "student";
            QCOMPARE(peer.loginWith(user.toLongLong(), account, token), 2);
        }
        QVERIFY(classGoesOn());
    }

    // Connections that never log in are held to little and not for long: the IM service closes one past
    // 64 KiB of unread input and one that stays silent for its login deadline; the class goes on.
    void strangersAreCut() {
        QTcpSocket big, silent;
        for (QTcpSocket* socket : {&big, &silent}) {
            socket->connectToHost(QHostAddress::LocalHost, quint16(m_ini["ImPort"].toInt()));
            QVERIFY(socket->waitForConnected(5000));
        }
        big.write(QByteArray(65 * 1024, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(big.state(), QAbstractSocket::UnconnectedState, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 20000);
        QVERIFY(classGoesOn());
    }
};

QTEST_GUILESS_MAIN(TestRoadIdentityAttacks)
#include "test_road_identity_attacks.moc"
