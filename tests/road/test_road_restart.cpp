// The services restarted under a running class, on the same configuration folder (kelvora-services
// --write-config DIR, as an operator restarts them): the teacher (offscreen, pattern camera) publishes and a
// student on the X server plays; the services end and start again. The clients hold what the services kept
// (sign-ins and tokens, business sessions, the lesson, the media node's ports): the student plays the
// teacher's pictures again and the teacher publishes again, both without leaving the classroom or signing
// in anew, and every login the clients take again (business, IM, live) is accepted. With the default media
// workers and with one, and with the services away for longer than the clients' first tries. And the whole
// class, chat and hand-raising, after a stop and after a crash.
#include <QTest>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include <signal.h>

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

QByteArray IniText(const QString& dir) {
    QFile ini(dir + "/service.ini");
    return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
}

QStringList QueueIds(const QJsonObject& status) {
    QStringList out;
    for (const QJsonValue& row : status.value("queue").toArray()) out << row.toString().section(':', 0, 0);
    return out;
}

bool Command(ScriptedClientProcess& client, const QByteArray& line) {
    client.send(line);
    return client.waitForLine(line + " done");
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
        // The clients' service.ini still names the services, media node included, unless another program
        // took one of their ports while they were away: that one moves, and the log says so.
        const QByteArray iniNow = IniText(dir);
        if (iniNow != ini) {
            const QByteArray log = ServicesLogs(dir + "/Log");
            QVERIFY2(log.contains("are taken, the node moves to") || log.contains(" port of the last run "),
                     iniNow.constData());
        }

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
        const QByteArray logs = ServicesLogs(dir + "/Log");
        for (const char* refused : {"imservice: login refused", "login without its sign-in's token",
                                    "refused: not a signed-in member"})
            QVERIFY2(!logs.contains(refused), refused);
    }

    // The whole class across a restart by SIGTERM and across a crash (SIGKILL) and start, on the same
    // configuration: a teacher and two students, hand-raising open with both queued. Every client leaves
    // its chat room with the link and is back in it by itself once the services are ready; chat goes both
    // ways and reaches everyone once; the teacher's queue rows are there and shown; hand-raising closes and
    // opens again as the students see it, and a hand raised then reaches the queue; and a media node's
    // death after all that heals: the students see pictures again.
    // `awayMs`: the business link is back before the IM login, which comes back 15 s after the drop.
    void theWholeClassComesBack_data() {
        QTest::addColumn<bool>("crash");
        QTest::addColumn<int>("awayMs");
        QTest::newRow("SIGTERM") << false << 0;
        QTest::newRow("SIGKILL") << true << 0;
        QTest::newRow("SIGKILL away 12 s") << true << 12000;
    }
    void theWholeClassComesBack() {
        QFETCH(bool, crash);
        QFETCH(int, awayMs);
        TempWorkDir work;
        const QString dir = work.file("services");
        ServicesProcess services;
        QVERIFY(services.start(KV_SERVICES, dir));
        if (services.serviceValue("LiveMediaServer").isEmpty())
            QFAIL("the services started no media server (their reason is on standard error above)");

        for (const char* sound : {"teacher-sound", "a-sound", "b-sound"}) QDir().mkpath(work.file(sound));
        AlsaTestConfig teacherSound(work.file("teacher-sound"), 1000, 180);
        AlsaTestConfig soundA(work.file("a-sound"), 1000, 1);
        AlsaTestConfig soundB(work.file("b-sound"), 1000, 1);
        QVERIFY(teacherSound.ok() && soundA.ok() && soundB.ok());
        // On the X server: the player counts the pictures it shows there.
        QProcessEnvironment envA = soundA.environment();
        QProcessEnvironment envB = soundB.environment();
        envA.insert("QT_QPA_PLATFORM", "xcb");
        envB.insert("QT_QPA_PLATFORM", "xcb");
        ScriptedClientProcess studentA(KV_SCRIPTED_CLIENT, "student A", services.clientDir(work.file("a")),
                                       envA);
        ScriptedClientProcess studentB(KV_SCRIPTED_CLIENT, "student B", services.clientDir(work.file("b")),
                                       envB);
        ScriptedClientProcess teacher(KV_SCRIPTED_CLIENT, "teacher", services.clientDir(work.file("teacher")),
                                      teacherSound.environment());
        const QList<ScriptedClientProcess*> students{&studentA, &studentB};
        const QList<ScriptedClientProcess*> everyone{&teacher, &studentA, &studentB};
        QVERIFY(studentA.start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(studentB.start({"--account", "student2", "--password", "student123", "--class", "501"}));
        for (ScriptedClientProcess* student : students)
            QVERIFY(student->waitFor(
                [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
                "the classroom"));
        QVERIFY(
            teacher.start({"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}));
        const auto controls = [](const QJsonObject& s) {
            return Publishes(s) && s["handRaiseShown"].toBool();
        };
        QVERIFY(teacher.waitFor(controls, "the camera published"));

        const auto handRaise = [&](bool on) {
            if (!Command(teacher, on ? "handraise on" : "handraise off")) return false;
            for (ScriptedClientProcess* student : students)
                if (!student->waitFor([&](const QJsonObject& s) { return s["handRaise"] == int(on); },
                                      on ? "hand-raising open" : "hand-raising closed"))
                    return false;
            return true;
        };
        const auto raise = [&](ScriptedClientProcess& student, const QString& id) {
            return Command(student, "raise") && teacher.waitFor(
                                                    [&](const QJsonObject& s) {
                                                        return QueueIds(s).contains(id) &&
                                                               s["queueShown"].toBool();
                                                    },
                                                    "the raised hand's row");
        };
        QVERIFY(handRaise(true));
        QVERIFY(raise(studentA, "10002"));
        QVERIFY(raise(studentB, "10003"));

        QElapsedTimer restart;
        restart.start();
        if (crash)
            services.crash();
        else
            services.stop();
        for (ScriptedClientProcess* client : everyone)
            QVERIFY(
                client->waitFor([](const QJsonObject& s) { return !s["room"].toBool(); }, "the room lost"));
        QTest::qWait(awayMs);
        QVERIFY(services.start(KV_SERVICES, dir));
        const qint64 ready = restart.elapsed();
        QStringList backIn;
        for (ScriptedClientProcess* client : everyone) {
            QVERIFY(
                client->waitFor([](const QJsonObject& s) { return s["room"].toBool(); }, "the room again"));
            backIn << QString::number(restart.elapsed() - ready);
        }
        qInfo("%s: ready %lld ms after the stop; back in the chat room (teacher, A, B) by %s ms after ready",
              QTest::currentDataTag(), ready, qPrintable(backIn.join(", ")));

        // Chat both ways, each line once, nothing shown as not sent.
        const QString fromTeacher =
            QString("teacher-after-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        const QString fromA = QString("student-after-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        teacher.send("say " + fromTeacher.toUtf8());
        studentA.send("say " + fromA.toUtf8());
        // The senders' own lines too: each status comes at the client's next step.
        for (ScriptedClientProcess* client : everyone)
            QVERIFY(client->waitFor(
                [&](const QJsonObject& s) {
                    const QString chat = s["chat"].toString();
                    return chat.contains(fromTeacher) && chat.contains(fromA);
                },
                "both chat lines"));
        for (ScriptedClientProcess* client : everyone) {
            const QString chat = client->last()["chat"].toString();
            QCOMPARE(chat.count(fromTeacher), 1);
            QCOMPARE(chat.count(fromA), 1);
            QVERIFY2(!chat.contains(QString::fromUtf8("未发送")), qPrintable(chat));
        }

        // The teacher's rows, from the kept queue, with the controls back after the publish.
        QVERIFY(teacher.waitFor(
            [](const QJsonObject& s) {
                return Publishes(s) && s["handRaiseShown"].toBool() && s["queueShown"].toBool() &&
                       QueueIds(s) == QStringList{"10002", "10003"};
            },
            "the queue rows again"));
        QVERIFY(handRaise(false));
        QVERIFY(handRaise(true));
        QVERIFY(raise(studentB, "10003"));

        // A node failure after the restart heals as one before it: the media node's nginx killed, both
        // students play the teacher's pictures again.
        const qint64 nginx = qint64(services.nodeStatus()["origin"]["pid"].toDouble());
        QVERIFY(nginx > 0);
        QElapsedTimer nodeDeath;
        nodeDeath.start();
        QCOMPARE(::kill(pid_t(nginx), SIGKILL), 0);
        QStringList picturesBack;
        for (ScriptedClientProcess* student : students) {
            QVERIFY(student->waitFor([](const QJsonObject& s) { return !Plays(s); }, "the play ended"));
            const long long before = Shown(student->last());
            QVERIFY(student->waitFor([&](const QJsonObject& s) { return Plays(s) && Shown(s) > before + 15; },
                                     "the teacher's pictures after the node's death"));
            picturesBack << QString::number(nodeDeath.elapsed());
        }
        qInfo("%s: after the node's nginx was killed, pictures again at A, B by %s ms",
              QTest::currentDataTag(), qPrintable(picturesBack.join(", ")));
        for (ScriptedClientProcess* client : everyone) {
            const QJsonObject last = client->last();
            QCOMPARE(last["phase"].toString(), QString("class"));
            QVERIFY2(last["tips"].toArray().isEmpty(), qPrintable(QJsonDocument(last).toJson()));
        }
    }
};

QTEST_GUILESS_MAIN(TestRoadRestart)
#include "test_road_restart.moc"
