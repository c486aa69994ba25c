// The services restarted under a running class, on the same configuration folder (kelvora-services
// --write-config DIR, as an operator restarts them): the teacher (offscreen, pattern camera) publishes and a
// student on the X server plays; the services end and start again. The clients hold what the services kept
// (sign-ins and tokens, business sessions, the lesson, the media node's ports): the student plays the
// teacher's pictures again and the teacher publishes again, both without leaving the classroom or signing
// in anew, and every login the clients take again (business, IM, live) is accepted. With the default media
// workers and with one, and with the services away for longer than the clients' first tries.
#include <QTest>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "alsatestconfig.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {
bool Plays(const QJsonObject& status) { return status.value("plays").toArray().contains("release-501"); }
long long Shown(const QJsonObject& status) { return status.value("framesShown").toVariant().toLongLong(); }
bool Publishes(const QJsonObject& status) {
    return status["lesson"] == 1 && status["camera"] == 1 && status["published"] == "release-501" &&
           status["framesSent"].toBool();
}

// Every line of the services' logs in `dir`.
QByteArray Logs(const QString& dir) {
    QByteArray all;
    for (const QFileInfo& file : QDir(dir).entryInfoList({"*.log"}, QDir::Files)) {
        QFile log(file.filePath());
        if (log.open(QIODevice::ReadOnly)) all += log.readAll();
    }
    return all;
}

QByteArray IniText(const QString& dir) {
    QFile ini(dir + "/service.ini");
    return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
}
}  // namespace

class TestRoadRestart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QFAIL("no DISPLAY (run the suite under xvfb-run)");
    }

    // `awayMs`: how long the services stay stopped, past the clients' first few tries: the teacher's publish
    // is tried three times in 6 s and the chat room five times in 10 s, while the IM login comes back only
    // 15 s after its link dropped.
    void theClassCarriesOnAcrossARestart_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("awayMs");
        QTest::newRow("default workers") << QStringList() << 0;
        QTest::newRow("one worker") << QStringList{"--media-workers", "1"} << 0;
        QTest::newRow("away 12 s") << QStringList{"--media-workers", "1"} << 12000;
    }
    void theClassCarriesOnAcrossARestart() {
        QFETCH(QStringList, args);
        QFETCH(int, awayMs);
        TempWorkDir work;
        const QString dir = work.file("services");
        ServicesProcess services;
        QVERIFY(services.start(KV_SERVICES, dir, args));
        if (services.serviceValue("LiveMediaServer").isEmpty())
            QFAIL("the services started no media server (their reason is on standard error above)");
        const QByteArray ini = IniText(dir);

        QDir().mkpath(work.file("teacher-sound"));
        QDir().mkpath(work.file("student-sound"));
        AlsaTestConfig teacherSound(work.file("teacher-sound"), 1000, 180);
        AlsaTestConfig studentSound(work.file("student-sound"), 1000, 1);
        QVERIFY(teacherSound.ok() && studentSound.ok());
        QProcessEnvironment studentEnv = studentSound.environment();
        studentEnv.insert("QT_QPA_PLATFORM", "xcb");
        ScriptedClientProcess student(KV_SCRIPTED_CLIENT, "student", services.clientDir(work.file("student")),
                                      studentEnv);
        ScriptedClientProcess teacher(KV_SCRIPTED_CLIENT, "teacher", services.clientDir(work.file("teacher")),
                                      teacherSound.environment());
        QVERIFY(student.start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(
            student.waitFor([](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
                            "the classroom"));
        QVERIFY(
            teacher.start({"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}));
        QVERIFY(teacher.waitFor(Publishes, "the camera published"));
        QVERIFY(student.waitFor([](const QJsonObject& s) { return Plays(s) && Shown(s) > 15; },
                                "the teacher's pictures"));

        QElapsedTimer restart;
        restart.start();
        services.stop();
        // Both notice: the student's play and the teacher's publish end with the link.
        QVERIFY(student.waitFor([](const QJsonObject& s) { return !Plays(s); }, "the play ended"));
        const long long before = Shown(student.last());
        QVERIFY(
            teacher.waitFor([](const QJsonObject& s) { return s["published"] == ""; }, "the publish ended"));
        QTest::qWait(awayMs);
        QVERIFY(services.start(KV_SERVICES, dir, args));
        const qint64 ready = restart.elapsed();
        // The clients' service.ini still names the services, media node included.
        QCOMPARE(IniText(dir), ini);

        QVERIFY(student.waitFor([&](const QJsonObject& s) { return Plays(s) && Shown(s) > before + 15; },
                                "the teacher's pictures again"));
        qInfo(
            "%s: the services were ready %lld ms after the restart began, the student saw pictures %lld ms "
            "after it",
            QTest::currentDataTag(), ready, restart.elapsed());
        QVERIFY(teacher.waitFor(Publishes, "the camera published again"));
        // Neither left the classroom: the teacher was never told the publish failed for good.
        for (ScriptedClientProcess* client : {&teacher, &student}) {
            const QJsonObject last = client->last();
            QCOMPARE(last["phase"].toString(), QString("class"));
            QVERIFY2(last["tips"].toArray().isEmpty(), qPrintable(QJsonDocument(last).toJson()));
        }
        QVERIFY(
            student.waitFor([](const QJsonObject& s) { return s["room"].toBool(); }, "the chat room again"));
        // Every login the clients took again was accepted.
        const QByteArray logs = Logs(dir + "/Log");
        for (const char* refused : {"imservice: login refused", "login without its sign-in's token",
                                    "refused: not a signed-in member"})
            QVERIFY2(!logs.contains(refused), refused);
    }
};

QTEST_GUILESS_MAIN(TestRoadRestart)
#include "test_road_restart.moc"
