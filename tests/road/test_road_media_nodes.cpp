// The live road over media nodes (kelvora-services --media-nodes 4: an origin and three edges, the third of
// which reports with a wrong secret, as an edge whose notify URL went stale does): the teacher (offscreen,
// pattern camera, a 1 kHz tone) publishes to the origin; two students on the X server are given the two
// working edges and both see the colour bars and hear the tone through the edges' relays. A node that is
// killed (an edge, the origin's inner origin, the origin) is started again by the services, and the students
// see the pictures again within seconds.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <memory>

#include "alsatestconfig.h"
#include "goertzel.h"
#include "nginxnodes.h"
#include "roadpixels.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"
#include "x11testdesk.h"

namespace {
const int kRate = 44100;

bool Plays(const QJsonObject& status) { return status.value("plays").toArray().contains("release-501"); }
long long Shown(const QJsonObject& status) { return status.value("framesShown").toVariant().toLongLong(); }

int Port(const QString& base) { return QUrl(base).port(); }
}  // namespace

class TestRoadMediaNodes : public QObject {
    Q_OBJECT
    struct Student {
        std::unique_ptr<AlsaTestConfig> sound;
        std::unique_ptr<ScriptedClientProcess> client;
    };
    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;
    std::unique_ptr<AlsaTestConfig> m_teacherSound;
    std::unique_ptr<ScriptedClientProcess> m_teacher;
    Student m_students[2];
    QList<NginxNode> m_nodes;
    X11TestDesk m_desk;

    // The edge the student plays from, or null while it plays from none.
    const NginxNode* edgeOf(const Student& student) const {
        const QList<int> ports = RemotePorts(student.client->pid());
        for (const NginxNode& node : m_nodes)
            if (node.edge && ports.contains(Port(node.base))) return &node;
        return nullptr;
    }
    bool playsPictures(Student& student) {
        const long long before = Shown(student.client->last());
        return student.client->waitFor(
            [&](const QJsonObject& s) { return Plays(s) && Shown(s) > before + 15 && s["videoWindow"] != "0"; },
            "the teacher's pictures");
    }
    // Each of `students` shows no new picture for most of a second (what its player had buffered is shown):
    // what it shows next came after. Looked at together: one that plays again while another is looked at
    // would never stand still.
    bool picturesStopped(const QList<Student*>& students) {
        QVector<long long> shown(students.size(), -1);
        QVector<bool> stopped(students.size(), false);
        for (int round = 0; round < 40 && stopped.contains(false); ++round) {
            for (int i = 0; i < students.size(); ++i) {
                const long long now = Shown(students[i]->client->last());
                stopped[i] = stopped[i] || now == shown[i];
                shown[i] = now;
            }
            QTest::qWait(700);
        }
        if (stopped.contains(false)) qWarning("a student's pictures never stopped");
        return !stopped.contains(false);
    }
    // The student's window on top, then its video area read back.
    bool seesBars(Student& student) {
        const Window video = student.client->last()["videoWindow"].toString().toULong();
        if (!video) return false;
        XRaiseWindow(m_desk.display(), TopLevelOf(m_desk.display(), video));
        XSync(m_desk.display(), False);
        QString why;
        const bool seen = QTest::qWaitFor(
            [&] { return ShowsBars(m_desk.display(), video, kCameraBars, QSize(16, 9), 0.2, &why); },
            ScriptedClientProcess::kWaitMs);
        if (!seen) qWarning().noquote() << "the student's video area:" << why;
        return seen;
    }
    bool hearsTone(Student& student) {
        return student.sound->playsTone(kRate, 1000, size_t(kRate) / 2, ScriptedClientProcess::kWaitMs);
    }

    QString roleOf(const QString& base) const {
        const QMap<QString, QJsonObject> status = m_services.nodeStatus();
        for (auto it = status.cbegin(); it != status.cend(); ++it)
            if (it.value()["node"].toString() == base) return it.key();
        return {};
    }
    // The node of `role` is up again on its address with another process than `killed` in its `what` ("pid",
    // or "inner" for its inner origin).
    bool comesBack(const QString& role, const QString& what, qint64 killed) const {
        return QTest::qWaitFor(
            [&] {
                const QJsonObject node = m_services.nodeStatus()[role];
                const QJsonObject process = what == "inner" ? node["inner"].toObject() : node;
                const qint64 pid = qint64(process["pid"].toDouble());
                return node["state"] == "up" && process["state"] != "down" && pid > 0 && pid != killed;
            },
            60000);
    }

private slots:
    void initTestCase() {
        if (!m_desk.open()) QFAIL("no X server answers on DISPLAY (run the suite under xvfb-run)");
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services"),
                                 {"--media-nodes", "4", "--media-broken-notify", "3"}));
        if (m_services.serviceValue("LiveMediaServer").isEmpty())
            QFAIL("the services started no media server (their reason is on standard error above)");
        m_nodes = NginxNodes(m_services.pid());
        QCOMPARE(m_nodes.size(), 4);

        QDir().mkpath(m_work->file("teacher-sound"));
        m_teacherSound.reset(new AlsaTestConfig(m_work->file("teacher-sound"), 1000, 180));
        QVERIFY(m_teacherSound->ok());
        const QStringList accounts{"student", "student2"};
        for (int i = 0; i < 2; ++i) {
            const QString name = accounts[i];
            QDir().mkpath(m_work->file(name + "-sound"));
            m_students[i].sound.reset(new AlsaTestConfig(m_work->file(name + "-sound"), 1000, 1));
            QVERIFY(m_students[i].sound->ok());
            QProcessEnvironment env = m_students[i].sound->environment();
            env.insert("QT_QPA_PLATFORM", "xcb");
            m_students[i].client.reset(new ScriptedClientProcess(
                KV_SCRIPTED_CLIENT, name, m_services.clientDir(m_work->file(name)), env));
            QVERIFY(m_students[i].client->start({"--account", name, "--password", "student123", "--class", "501"}));
            QVERIFY(m_students[i].client->waitFor(
                [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
                "the classroom"));
        }
        m_teacher.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "teacher",
                                                  m_services.clientDir(m_work->file("teacher")),
                                                  m_teacherSound->environment()));
        QVERIFY(m_teacher->start(
            {"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}));
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) {
                return s["lesson"] == 1 && s["camera"] == 1 && s["published"] == "release-501" &&
                       s["framesSent"].toBool();
            },
            "the camera published"));
    }

    void cleanupTestCase() {
        if (m_teacher) m_teacher->stop();
        for (Student& student : m_students)
            if (student.client) student.client->stop();
        m_services.stop();
    }

    void theStudentsWatchThroughDifferentEdges() {
        // The teacher sends to the origin, the one node that pulls from no other (to its publishers' own
        // server when it has workers).
        QList<int> origin;
        for (const NginxNode& node : m_nodes)
            if (!node.edge) origin << Port(node.publish.isEmpty() ? node.base : node.publish);
        QCOMPARE(origin.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(RemotePorts(m_teacher->pid()).contains(origin[0]), 10000);

        for (Student& student : m_students) {
            QVERIFY(playsPictures(student));
            QVERIFY(seesBars(student));
            QVERIFY(hearsTone(student));
        }
        const NginxNode* first = edgeOf(m_students[0]);
        const NginxNode* second = edgeOf(m_students[1]);
        QVERIFY(first && second);
        QVERIFY(first->base != second->base);
    }

    // The student's edge is killed: the services start it again on its ports, and the student plays again
    // through the classroom's retry, from it or the other working edge (the broken one plays nothing); the
    // other student watches on.
    void aKilledEdgeComesBackAndItsStudentPlaysAgain() {
        const NginxNode* lost = edgeOf(m_students[0]);
        QVERIFY(lost);
        const QString lostBase = lost->base;
        QCOMPARE(m_services.nodeStatus()["edge3"]["state"].toString(), "up");
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(lost->pid), SIGKILL), 0);
        Student& moved = m_students[0];
        QVERIFY(picturesStopped({&moved}));
        QVERIFY(comesBack(roleOf(lostBase), "pid", qint64(lost->pid)));
        qInfo("the killed edge serves again %lld ms after it was killed", timer.elapsed());

        QVERIFY(playsPictures(moved));
        qInfo("the student plays again %lld ms after its edge was killed", timer.elapsed());
        QVERIFY(seesBars(moved));
        QVERIFY(playsPictures(m_students[1]));
    }

    // The origin's inner origin (with workers) and then the origin itself are killed: each is started again
    // on its ports and both students see the teacher's pictures again, the teacher's client publishing again
    // by itself after the origin's restart.
    void aKilledOriginComesBack_data() {
        QTest::addColumn<bool>("inner");
        QTest::newRow("inner origin") << true;
        QTest::newRow("nginx") << false;
    }
    void aKilledOriginComesBack() {
        QFETCH(bool, inner);
        const QJsonObject origin = m_services.nodeStatus()["origin"];
        if (inner && !origin.contains("inner")) QSKIP("the origin has one process, without an inner origin");
        const qint64 killed =
            qint64(inner ? origin["inner"].toObject()["pid"].toDouble() : origin["pid"].toDouble());
        QVERIFY(killed > 0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(killed), SIGKILL), 0);
        QVERIFY(picturesStopped({&m_students[0], &m_students[1]}));
        QVERIFY(comesBack("origin", inner ? "inner" : "pid", killed));
        qInfo("the origin serves again %lld ms after its %s was killed", timer.elapsed(),
              QTest::currentDataTag());
        for (Student& student : m_students) {
            QVERIFY(playsPictures(student));
            qInfo("a student plays again %lld ms after the origin's %s was killed", timer.elapsed(),
                  QTest::currentDataTag());
        }
        QVERIFY(seesBars(m_students[0]));
    }
};

QTEST_GUILESS_MAIN(TestRoadMediaNodes)
#include "test_road_media_nodes.moc"
