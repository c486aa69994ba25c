// A hostile class member against the live road: kelvora-services in its own process with its media server,
// the teacher and a student (student2) each a scripted client, and the attacker another student of the
// class (10002, signed in with a business session of its own) speaking the live service's line protocol,
// with the test RTMP publisher and player on the media server. The attacker cannot take the teacher's stream before the
// teacher, publish or play it from another of its classes, keep playing after its live login ended, or keep
// the teacher from publishing with hundreds of idle connections.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "businesspeer.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
#include "roadclients.h"
#include "rtmptestpush.h"
#include "serviceconfig.h"

namespace {
const QStringList kTeacherArgs{"--account", "teacher", "--password", "teacher123",
                               "--class",   "501",     "--teach"};

bool Plays(const QJsonObject& status) { return status.value("plays").toArray().contains("release-501"); }
}  // namespace

class TestRoadLiveAttacks : public RoadClients::Suite {
    Q_OBJECT
    QMap<QString, QString> m_ini;
    std::unique_ptr<RoadClients::Client> m_teacher, m_student;
    std::vector<int> m_idle;
    BusinessPeer m_attackerSession;

    int livePort() const { return m_ini["LiveServicePort"].toInt(); }
    std::string url(const LiveLinePeer& login) const {
        return livemedia::StreamUrl(m_ini["LiveMediaServer"].toStdString(), "release-501", "10002",
                                    login.mediaKey.toStdString());
    }
    // The attacker's live login as itself, in channel `channel`.
    bool attacker(LiveLinePeer& peer, const QString& channel) {
        return peer.hello(m_ini) && peer.login("10002", channel) == 0;
    }

private slots:
    void initTestCase() {
        QVERIFY(startServices());
        QSettings settings(m_work->file("services/service.ini"), QSettings::IniFormat);
        settings.beginGroup("service");
        for (const QString& key : settings.childKeys()) m_ini[key] = settings.value(key).toString();
        if (m_ini["LiveMediaServer"].isEmpty()) QFAIL("the services started no media server (their reason is on standard error above)");
        ServiceConfig::Instance().LoadFrom(m_work->file("services/service.ini"));
        QVERIFY(m_attackerSession.login(10002, "student", "student123"));
        m_student.reset(new RoadClients::Client("student2", clientDir("student2")));
        QVERIFY(m_student->start({"--account", "student2", "--password", "student123", "--class", "501"}));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); }, "the classroom"));
    }

    void cleanupTestCase() {
        for (int fd : m_idle) ::close(fd);
        for (auto* client : {m_teacher.get(), m_student.get()})
            if (client) client->stop();
        stopServices();
    }

    // Before the teacher comes: the attacker asks for the teacher's stream in the class and from another
    // of its classes, and pushes to it on the media server with either login.
    void theTeachersStreamCannotBeSquatted() {
        LiveLinePeer inClass(livePort()), elsewhere(livePort());
        QVERIFY(attacker(inClass, "501"));
        QVERIFY(attacker(elsewhere, "502"));
        for (LiveLinePeer* peer : {&inClass, &elsewhere}) {
            QCOMPARE(peer->code({{"op", "publish"}, {"stream", "release-501"}}), 1006);
            QVERIFY(RtmpTestPush(url(*peer)) < 0);
        }
    }

    // Three hundred connections that never log in are held open while the teacher starts the lesson and
    // publishes; the student plays the teacher.
    void theTeacherPublishesPastIdleConnections() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(QUrl(m_ini["LiveMediaServer"]).port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 300; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            m_idle.push_back(fd);
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        m_teacher.reset(new RoadClients::Client("teacher", clientDir("teacher")));
        QVERIFY(m_teacher->start(kTeacherArgs));
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) { return s["camera"] == 1 && s["published"] == "release-501"; },
            "the camera published"));
        QVERIFY(m_student->waitFor(Plays, "the student playing the teacher"));
    }

    // From another of its classes the attacker cannot play the class's stream; in the class it can, until
    // its live login ends.
    void playsNeedALoginInTheClass() {
        LiveLinePeer inClass(livePort()), elsewhere(livePort());
        QVERIFY(attacker(inClass, "501"));
        QVERIFY(attacker(elsewhere, "502"));
        QCOMPARE(elsewhere.code({{"op", "play"}, {"stream", "release-501"}}), 1006);
        RtmpTestReader outside(url(elsewhere));
        RtmpTestReader member(url(inClass));
        QTRY_VERIFY_WITH_TIMEOUT(member.packets > 3, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(outside.ended, 15000);
        QCOMPARE(outside.packets.load(), 0);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(inClass.code({{"op", "logout"}}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(member.ended, 10000);
        qInfo("player dropped %lld ms after its live login ended", timer.elapsed());
        // The class goes on.
        QVERIFY(m_student->waitFor(Plays, "the student still playing"));
        QVERIFY(m_teacher->waitFor([](const QJsonObject& s) { return s["published"] == "release-501"; },
                                   "the teacher still publishing"));
    }
};

QTEST_GUILESS_MAIN(TestRoadLiveAttacks)
#include "test_road_live_attacks.moc"
