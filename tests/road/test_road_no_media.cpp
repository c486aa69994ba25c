// A class whose services have no media server at all (their nginx missing): the live service grants
// publishes and plays, but no pictures or sound could travel, so the clients fail them as they would a media
// node they cannot reach. The teacher's publish is retried and ends with the failure tip; a student whose
// teacher does publish (told to keep stream state only, as a test may) has the play fail and asked again.
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "roadclients.h"
#include "treepath.h"

namespace {

using RoadClients::Client;

int Calls(const QJsonObject& status, const char* call) {
    return status.value("calls").toObject().value(call).toInt();
}

const QStringList kTeacherArgs{"--account", "teacher", "--password", "teacher123",
                               "--class",   "501",     "--teach"};
}  // namespace

class TestRoadNoMedia : public RoadClients::Suite {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services"),
                                 {"--nginx", m_work->file("no-such-nginx")}));
        QVERIFY(m_services.serviceValue("LiveServicePort").toInt() > 0);
        QCOMPARE(m_services.serviceValue("LiveMediaServer"), QString());
        // Its status says why there is no node.
        const QJsonObject status = m_services.status();
        QVERIFY2(status["nodes"].toArray().isEmpty(), QJsonDocument(status).toJson());
        QVERIFY2(status["noMediaServer"].toString().contains("no-such-nginx"),
                 QJsonDocument(status).toJson());
    }
    void cleanupTestCase() { stopServices(); }

    void theTeachersPublishFailsWithItsTip() {
        Client teacher("teacher", clientDir("teacher"));
        QVERIFY(teacher.start(kTeacherArgs));
        QVERIFY(teacher.waitFor(
            [](const QJsonObject& s) {
                return s["tips"].toArray().contains(QString::fromUtf8("推流失败！"));
            },
            "the failed publish's tip"));
        const QJsonObject t = teacher.last();
        QVERIFY(Calls(t, "StartPublish") > 1);
        QCOMPARE(t["published"].toString(), QString());
        QVERIFY(teacher.logShows("names a media server: plays and publishes fail"));
    }

    void theStudentsPlayFailsAndIsAskedAgain() {
        Client student("student", clientDir("student"));
        QVERIFY(student.start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(
            student.waitFor([](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
                            "the classroom"));
        Client teacher("teacher", clientDir("state-only-teacher"));
        QVERIFY(teacher.start(kTeacherArgs + QStringList{"--media-server", ""}));
        QVERIFY(teacher.waitFor(
            [](const QJsonObject& s) { return s["camera"] == 1 && s["published"] == "release-501"; },
            "the state-only publish"));
        // Asked for again and again, and never playing meanwhile.
        bool played = false;
        QVERIFY(student.waitFor(
            [&](const QJsonObject& s) {
                played = played || !s["plays"].toArray().isEmpty();
                return s["camera"] == 1 && Calls(s, "PlayStream") >= 3;
            },
            "the play failed and asked for again"));
        QVERIFY(!played);
        QVERIFY(student.logShows("names a media server: plays and publishes fail"));
        QCOMPARE(student.last()["tips"].toArray().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRoadNoMedia)
#include "test_road_no_media.moc"
