// The whole road with two clients: kelvora-services in its own process, a teacher and a student each a
// scripted client (kv-scripted-client, offscreen) in a working directory of its own. The teacher signs in,
// enters class 501, begins the lesson and shares the synthetic camera; the student signs in, enters, sees
// the lesson begin and plays the teacher's stream; the teacher ends the lesson and leaves; the student
// sees it end. Then the same with live-SDK login, publish and play failures injected in both clients.
// Throughout, a third member of the class (a bare IM client) sends lesson and camera messages of its own,
// before the teacher begins and during the lesson: the student follows only the teacher.
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "imlineclient.h"
#include "roadclients.h"
#include "usercentresignin.h"

namespace {

using RoadClients::Client;

int Calls(const QJsonObject& status, const char* call) {
    return status.value("calls").toObject().value(call).toInt();
}

bool Plays(const QJsonObject& status, const QString& stream) {
    return status.value("plays").toArray().contains(stream);
}

// A member of the class who is not its teacher, signed in as themselves, on the IM service with the
// credentials of service.ini.
class HostileMember : public ImLineClient {
public:
    explicit HostileMember(const QSettings& ini)
        : ImLineClient(quint16(ini.value("service/ImPort").toInt())) {
        const QString token =
            UserCentreSignIn(ini.value("service/UserCentreUrl").toString(), "student2", "student123");
        loggedIn = call("login", {{"app_key", ini.value("service/ImAppKey").toString()},
                                  {"account", "10003"},
                                  {"password", token}})
                       .value("code")
                       .toInt() == 200;
    }
    bool enter(qint64 room) {
        const QString token = call("chatroom_request_token", {{"room_id", room}})
                                  .value("data")
                                  .toObject()
                                  .value("token")
                                  .toString();
        m_room = room;
        return call("chatroom_enter", {{"room_id", room}, {"token", token}, {"nick", "小红"}})
                   .value("code")
                   .toInt() == 200;
    }
    bool sendControl(const QString& attach, const QString& ext = QString()) {
        const QJsonObject msg{
            {"msg_type", 100}, {"msg_attach", attach}, {"ext", ext}, {"client_msg_id", attach + ext}};
        return call("chatroom_send_msg", {{"room_id", m_room}, {"msg", msg}}).value("code").toInt() == 200;
    }
    bool loggedIn = false;

private:
    qint64 m_room = 0;
};
}  // namespace

class TestRoadE2e : public RoadClients::Suite {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startServices()); }
    void cleanupTestCase() { stopServices(); }

    // The failures each client's live SDK is told to produce, and what the retries must add up to. The
    // teacher's login and publish failures share one retry count (two each stays under the limit, as a
    // success in between clears it); the student's play failures are retried however many there are.
    void sharedLesson_data() {
        QTest::addColumn<QStringList>("teacherFailures");
        QTest::addColumn<QStringList>("studentFailures");
        QTest::addColumn<int>("teacherLogins");
        QTest::addColumn<int>("teacherPublishes");
        QTest::addColumn<int>("studentLogins");
        QTest::addColumn<int>("studentPlays");
        QTest::newRow("no failures") << QStringList() << QStringList() << 1 << 1 << 1 << 1;
        QTest::newRow("live-SDK failures injected")
            << QStringList{"--fail-login", "2", "--fail-publish", "2"}
            << QStringList{"--fail-login", "2", "--fail-play", "5"} << 3 << 3 << 3 << 6;
    }
    void sharedLesson() {
        QFETCH(QStringList, teacherFailures);
        QFETCH(QStringList, studentFailures);
        const QString tag = QTest::currentDataTag() == QByteArray("no failures") ? "plain" : "failing";

        Client teacher("teacher", clientDir(tag + "-teacher"));
        const QString studentDir = clientDir(tag + "-student");
        Client student("student", studentDir);
        QVERIFY(
            student.start(QStringList{"--account", "student", "--password", "student123", "--class", "501"} +
                          studentFailures));

        // The student is in the classroom and waits for a lesson; only then does anyone else act.
        QVERIFY(student.waitFor(
            [](const QJsonObject& s) {
                return s["phase"] == "class" && s["room"].toBool() && s["lesson"] == 0 &&
                       s["studentPage"] == 1;
            },
            "the classroom without a lesson"));

        // Another member begins a lesson and shares a camera before the teacher: dropped.
        HostileMember hostile(QSettings(m_work->file("services/service.ini"), QSettings::IniFormat));
        QVERIFY(hostile.loggedIn);
        QVERIFY(hostile.enter(9501));
        QVERIFY(hostile.sendControl("2"));
        QVERIFY(hostile.sendControl("5", "true"));
        QVERIFY(student.logShows("lesson start from 10003 ignored, not the class's teacher"));
        QVERIFY(student.logShows("function flag from 10003 ignored, not the class's teacher"));
        QCOMPARE(student.last()["lesson"].toInt(), 0);

        QVERIFY(teacher.start(
            QStringList{"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"} +
            teacherFailures));

        // The teacher's camera is published under the server's push address and its frames flow.
        QVERIFY(teacher.waitFor(
            [](const QJsonObject& s) {
                return s["lesson"] == 1 && s["camera"] == 1 && s["teacherPage"] == 4 &&
                       s["cameraChecked"].toBool() && s["published"] == "release-501" &&
                       s["framesSent"].toBool() && !s["rtmp"].toString().isEmpty();
            },
            "the camera published"));

        // The student saw the lesson begin and plays the teacher's stream in its video page.
        QVERIFY(student.waitFor(
            [](const QJsonObject& s) {
                return s["lesson"] == 1 && s["camera"] == 1 && s["studentPage"] == 0 &&
                       Plays(s, "release-501");
            },
            "the teacher's stream playing"));

        // Each failure was retried, no more and no less, and nobody was shown a tip.
        const QJsonObject t = teacher.last();
        const QJsonObject s = student.last();
        QTEST(Calls(t, "LoginChannel"), "teacherLogins");
        QTEST(Calls(t, "StartPublish"), "teacherPublishes");
        QTEST(Calls(s, "LoginChannel"), "studentLogins");
        QTEST(Calls(s, "PlayStream"), "studentPlays");
        QCOMPARE(t["retryCount"].toInt(), 0);
        QCOMPARE(s["retryCount"].toInt(), 0);
        QCOMPARE(t["tips"].toArray().size(), 0);
        QCOMPARE(s["tips"].toArray().size(), 0);

        // The other member ends the lesson and the camera share: the student plays on.
        QVERIFY(hostile.sendControl("5", "false"));
        QVERIFY(hostile.sendControl("3"));
        QVERIFY(student.logShows("lesson end from 10003 ignored, not the class's teacher"));
        const QJsonObject playing = student.last();
        QCOMPARE(playing["lesson"].toInt(), 1);
        QCOMPARE(playing["camera"].toInt(), 1);
        QVERIFY(Plays(playing, "release-501"));

        // The lesson ends: the teacher stops publishing and leaves, the student's page follows and its play
        // stops.
        teacher.send("end");
        QVERIFY(teacher.waitFor(
            [](const QJsonObject& s) { return s["lesson"] == 0 && s["camera"] == 0 && s["published"] == ""; },
            "the lesson over"));
        QVERIFY(student.waitFor(
            [](const QJsonObject& s) {
                return s["lesson"] == 0 && s["studentPage"] == 1 && s["camera"] == 0 &&
                       s["plays"].toArray().isEmpty();
            },
            "the lesson over"));
        teacher.send("leave");
        QVERIFY(
            teacher.waitFor([](const QJsonObject& s) { return s["phase"] == "main"; }, "the main window"));
        student.send("leave");
        QVERIFY(
            student.waitFor([](const QJsonObject& s) { return s["phase"] == "main"; }, "the main window"));
        QVERIFY(teacher.quit());
        QVERIFY(student.quit());
    }
};

QTEST_GUILESS_MAIN(TestRoadE2e)
#include "test_road_e2e.moc"
