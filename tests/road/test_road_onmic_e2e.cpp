// Hand-raising end to end: kelvora-services with its media server, the teacher and two students as
// scripted clients, each on the ALSA test configuration (student A's microphone a 440 Hz tone, B's
// 660 Hz; the teacher's speaker a file, which the sound player Orvindo inherits). The queue shows in the
// server's order on all three; the student put on publishes and the teacher's file carries that student's
// tone; the next student put on takes the first one's place; hand-raising off stops it all, and so does
// stopping the camera, after which hand-raising works again; on-mic messages from another member change
// nothing; a killed teacher takes the player with it.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "alsatestconfig.h"
#include "goertzel.h"
#include "imlineclient.h"
#include "procinfo.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"
#include "usercentresignin.h"

namespace {
// The tone checks measure the teacher's file against this rate; with another one, every frequency
// looked for would shift.
const int kRate = 44100;
const QStringList kTeacherArgs{"--account", "teacher", "--password", "teacher123",
                               "--class",   "501",     "--teach"};

// The queue's rows as the status gives them, such as "10002:onmic" for the student on the
// microphone. A status without a queue reads as an empty list.
QStringList Queue(const QJsonObject& status) {
    QStringList out;
    for (const QJsonValue& row : status.value("queue").toArray()) out << row.toString();
    return out;
}
// The queue reduced to student ids in the same order: "10002:onmic" becomes "10002", and a row
// without a colon stays whole. A comparison of ids therefore holds whatever state each row is in.
QStringList Ids(const QJsonObject& status) {
    QStringList out;
    for (const QString& row : Queue(status)) out << row.section(':', 0, 0);
    return out;
}
// The status carries the pid as text. A missing or unreadable one becomes 0, which the tests take
// as "no player".
qint64 PlayerPid(const QJsonObject& status) { return status.value("playerPid").toString().toLongLong(); }

using procinfo::CommandLine;
using procinfo::Runs;
}  // namespace

// The slots run in the order declared and each starts from what the one before left: B takes the
// place A was given, hand-raising off ends B's turn, the spoofing test leaves hand-raising open,
// and the last test raises a hand in it. Moving, removing or running one alone changes what the
// later ones find.
class TestRoadOnMicE2e : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    // Members are destroyed in reverse order: the clients first, then the sound configurations and
    // the services, and last the work directory that holds the files of them all.
    ServicesProcess m_services;
    std::unique_ptr<AlsaTestConfig> m_teacherSound, m_soundA, m_soundB;
    std::unique_ptr<ScriptedClientProcess> m_teacher, m_studentA, m_studentB;

    // Sends one script line and waits for its echo, so "puton 10002" is answered by "puton 10002
    // done". The callers go on to wait for the effect in a status, since the echo comes from this
    // one client alone.
    bool command(ScriptedClientProcess& client, const QByteArray& line) {
        client.send(line);
        return client.waitForLine(line + " done");
    }

    // The teacher's speaker file carries `hz` (and not `other`) in its latest two seconds, a while after
    // now (a new player opens the file anew). Block by block: a starved player leaves out late frames, and
    // the tone's pieces no longer join in phase over two seconds.
    bool teacherHears(double hz, double other) {
        // In samples, not frames: 2 s x 44100 frames x 2 channels = 176400.
        const size_t window = size_t(2 * kRate) * 2;
        std::vector<int16_t> tail;
        // Polled, because the window slides along as the file grows. While it still holds the
        // previous student's tone the check on `other` refuses it, and the next round looks at a
        // later stretch.
        const bool heard = QTest::qWaitFor(
            [&] {
                const std::vector<int16_t> played = m_teacherSound->played();
                // Needed before the subtraction below, which would otherwise point ahead of the
                // file's first sample.
                if (played.size() < window) return false;
                tail.assign(played.end() - long(window), played.end());
                return goertzel::HasToneInPieces(tail, 2, 0, kRate, hz) &&
                       !goertzel::HasToneInPieces(tail, 2, 0, kRate, other);
            },
            ScriptedClientProcess::kWaitMs);
        // `tail` is the last window looked at; it is still empty here if the file never reached
        // two seconds, and the sample count in the message tells the two cases apart.
        if (!heard)
            qWarning() << "teacher's file:" << m_teacherSound->played().size() << "samples, power at" << hz
                       << goertzel::Power(tail, 2, 0, kRate, hz) << "energy" << goertzel::Energy(tail, 2, 0);
        return heard;
    }

    // The ids must match exactly, order included, and an empty list waits for an empty queue.
    // Clients are asked in turn, and one that has been reset is passed over.
    bool allShowQueue(const QStringList& ids) {
        for (ScriptedClientProcess* client : {m_teacher.get(), m_studentA.get(), m_studentB.get()})
            if (client && !client->waitFor([&](const QJsonObject& s) { return Ids(s) == ids; }, "the queue"))
                return false;
        return true;
    }

    // Every window names `id` as the student on the microphone ("0" for none).
    bool allOnMic(const QString& id) {
        // Unlike the queue check this passes over nobody, so all three clients must exist: call it
        // only before the spoofing test lets B go.
        for (ScriptedClientProcess* client : {m_teacher.get(), m_studentA.get(), m_studentB.get()})
            if (!client->waitFor([&](const QJsonObject& s) { return s["onMic"] == id; },
                                 "the on-mic student"))
                return false;
        return true;
    }

    // The teacher's switch, then every student's window has it: a student's status read after this one
    // shows hand-raising as it now is, not as before the switch.
    bool switchHandRaise(bool on) {
        if (!command(*m_teacher, on ? "handraise on" : "handraise off")) return false;
        // The status holds a number, hence int(on): 1 for open, 0 for closed. A student already
        // reset is passed over.
        for (ScriptedClientProcess* student : {m_studentA.get(), m_studentB.get()})
            if (student && !student->waitFor([&](const QJsonObject& s) { return s["handRaise"] == int(on); },
                                             on ? "hand-raising open" : "hand-raising closed"))
                return false;
        return true;
    }

    // Returns only once the teacher's window lists `id`. Two calls in a row therefore fix the
    // order of the hands: A's is in the queue before B's is raised.
    bool raise(ScriptedClientProcess& student, const QString& id) {
        if (!student.waitFor([](const QJsonObject& s) { return s["handRaise"] == 1; }, "hand-raising open"))
            return false;
        if (!command(student, "raise")) return false;
        return m_teacher->waitFor([&](const QJsonObject& s) { return Ids(s).contains(id); },
                                  "the raised hand");
    }

private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services")));
        const QString ini = m_work->file("services/service.ini");
        // Without a media server no tone could travel, so the run ends here: QtTest runs no test
        // function after a failed initTestCase.
        if (QSettings(ini, QSettings::IniFormat).value("service/LiveMediaServer").toString().isEmpty())
            QFAIL("the services started no media server (their reason is on standard error above)");

        for (const char* dir : {"teacher-sound", "a-sound", "b-sound"}) QDir().mkpath(m_work->file(dir));
        // Three different frequencies, so that a tone found in the teacher's file tells whose
        // microphone it came from.
        m_teacherSound.reset(new AlsaTestConfig(m_work->file("teacher-sound"), 1000, 1));
        m_soundA.reset(new AlsaTestConfig(m_work->file("a-sound"), 440, 240));
        m_soundB.reset(new AlsaTestConfig(m_work->file("b-sound"), 660, 240));
        QVERIFY(m_teacherSound->ok() && m_soundA->ok() && m_soundB->ok());

        const QString teacherDir = m_services.clientDir(m_work->file("teacher"));
        // The teacher's client starts the player from its own directory, as the command line
        // checked later shows, so the program has to lie there before the client starts.
        QVERIFY(QFile::copy(KV_ORVINDO, teacherDir + "/Orvindo"));
        QFile::setPermissions(teacherDir + "/Orvindo", QFile::permissions(KV_ORVINDO));
        m_studentA.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "student A",
                                                   m_services.clientDir(m_work->file("a")),
                                                   m_soundA->environment()));
        m_studentB.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "student B",
                                                   m_services.clientDir(m_work->file("b")),
                                                   m_soundB->environment()));
        m_teacher.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "teacher", teacherDir,
                                                  m_teacherSound->environment()));
        // The students are in the classroom before the teacher starts, so the lesson's opening
        // reaches windows that are already there. "student" is 10002 and "student2" is 10003 in
        // the ids used below.
        QVERIFY(m_studentA->start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(m_studentB->start({"--account", "student2", "--password", "student123", "--class", "501"}));
        for (ScriptedClientProcess* student : {m_studentA.get(), m_studentB.get()})
            QVERIFY(student->waitFor(
                [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
                "the classroom"));
        QVERIFY(m_teacher->start(kTeacherArgs));
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) {
                // The first test switches hand-raising on at once, so its being offered is awaited
                // along with the publish.
                return s["camera"] == 1 && s["published"] == "release-501" && s["handRaiseShown"].toBool();
            },
            "the camera published"));
    }

    void cleanupTestCase() {
        // This runs after a failed initTestCase too, when some clients were never made, and after
        // the spoofing test has reset B.
        for (auto* client : {m_teacher.get(), m_studentA.get(), m_studentB.get()})
            if (client) client->stop();
        // Last, so that no client is left running without its server.
        m_services.stop();
    }

    void bothRaiseAndAllShowTheServersOrder() {
        QVERIFY(switchHandRaise(true));
        QVERIFY(raise(*m_studentA, "10002"));
        QVERIFY(raise(*m_studentB, "10003"));
        QVERIFY(allShowQueue({"10002", "10003"}));
    }

    void studentAOnTheMicrophone() {
        QVERIFY(command(*m_teacher, "puton 10002"));
        QVERIFY(m_studentA->waitFor(
            [](const QJsonObject& s) {
                // The stream's name is put together from the class and the student's id, 501 and
                // 10002 here; B's differs only in the id.
                return s["publishing"].toBool() && s["published"] == "release-501-onwheat-10002";
            },
            "A publishing"));
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) { return PlayerPid(s) != 0 && Queue(s).contains("10002:onmic"); },
            "the player for A"));
        const qint64 player = PlayerPid(m_teacher->last());
        // Retried, because a child just started can still show its parent's command line. The
        // arguments are the program, the teacher's pid, the class and the student, which is why
        // the next test reads the student at index 3.
        QTRY_COMPARE(CommandLine(player), (QStringList{m_work->file("teacher/Orvindo"),
                                                       QString::number(m_teacher->pid()), "501", "10002"}));
        QVERIFY(teacherHears(440, 660));
    }

    void studentBTakesAsPlace() {
        // Kept from before the change: both 0 and this old pid are refused below, so the wait ends
        // only at a new player.
        const qint64 playerA = PlayerPid(m_teacher->last());
        QVERIFY(command(*m_teacher, "puton 10003"));
        QVERIFY(m_studentA->waitFor(
            [](const QJsonObject& s) { return !s["publishing"].toBool() && s["published"] == ""; },
            "A stopped"));
        QVERIFY(m_studentB->waitFor(
            [](const QJsonObject& s) {
                return s["publishing"].toBool() && s["published"] == "release-501-onwheat-10003";
            },
            "B publishing"));
        QVERIFY(m_teacher->waitFor(
            [&](const QJsonObject& s) { return PlayerPid(s) != 0 && PlayerPid(s) != playerA; },
            "the player for B"));
        QTRY_VERIFY(!Runs(playerA));
        // Read once the child has become the player.
        QTRY_COMPARE(CommandLine(PlayerPid(m_teacher->last())).value(3), QString("10003"));
        // A has left the queue altogether and has not gone back to waiting in it.
        QVERIFY(allShowQueue({"10003"}));
        QVERIFY(teacherHears(660, 440));
    }

    void handRaisingOffStopsItAll() {
        // Read before the switch, since afterwards the status shows 0 and the process could no
        // longer be looked up.
        const qint64 player = PlayerPid(m_teacher->last());
        QVERIFY(switchHandRaise(false));
        QVERIFY(m_studentB->waitFor(
            [](const QJsonObject& s) { return !s["publishing"].toBool() && s["published"] == ""; },
            "B stopped"));
        QVERIFY(m_teacher->waitFor([](const QJsonObject& s) { return PlayerPid(s) == 0; }, "no player"));
        // The status only says that the teacher's client counts no player; this asks whether the
        // process itself has gone.
        QTRY_VERIFY(!Runs(player));
        QVERIFY(allShowQueue({}));
    }

    // The camera stopped with hand-raising open and A on the microphone closes hand-raising as the switch
    // does: the box unticked, the poll and the player stopped, the students told. With the camera back the
    // students play it under the right hint, and hand-raising opened again runs two rounds in which every
    // window follows the latest student put on or taken off.
    void cameraToggleThenTwoRounds() {
        QVERIFY(switchHandRaise(true));
        QVERIFY(raise(*m_studentA, "10002"));
        QVERIFY(command(*m_teacher, "puton 10002"));
        QVERIFY(
            m_teacher->waitFor([](const QJsonObject& s) { return PlayerPid(s) != 0; }, "the player for A"));
        const qint64 player = PlayerPid(m_teacher->last());

        // The same command stops and starts the camera, so each use is followed by a wait for the
        // state it should lead to.
        m_teacher->send("camera");
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) {
                return s["camera"] == 0 && s["handRaise"] == 0 && !s["handRaiseBox"].toBool() &&
                       !s["micPoll"].toBool() && PlayerPid(s) == 0 && Queue(s).isEmpty();
            },
            "hand-raising closed with the camera"));
        QTRY_VERIFY(!Runs(player));
        // Used both ways: the students must show this hint while the camera is off, and must have
        // dropped it once the stream plays again.
        const QString ended = QString::fromUtf8("老师摄像头分享结束！！！");
        for (ScriptedClientProcess* student : {m_studentA.get(), m_studentB.get()})
            QVERIFY(student->waitFor(
                [&](const QJsonObject& s) {
                    return s["handRaise"] == 0 && Queue(s).isEmpty() && !s["publishing"].toBool() &&
                           s["published"] == "" && s["studentPage"] == 2 && s["hint"] == ended;
                },
                "the camera over, hand-raising closed"));

        m_teacher->send("camera");
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) { return s["camera"] == 1 && s["published"] == "release-501"; },
            "the camera published again"));
        for (ScriptedClientProcess* student : {m_studentA.get(), m_studentB.get()})
            QVERIFY(student->waitFor(
                [&](const QJsonObject& s) {
                    return s["studentPage"] == 0 &&
                           s["plays"].toArray().contains(QJsonValue(QString("release-501"))) &&
                           s["hint"] != ended;
                },
                "the camera playing again"));

        QVERIFY(switchHandRaise(true));
        QVERIFY(raise(*m_studentA, "10002"));
        QVERIFY(raise(*m_studentB, "10003"));
        QVERIFY(allShowQueue({"10002", "10003"}));
        QVERIFY(command(*m_teacher, "puton 10002"));
        QVERIFY(m_studentA->waitFor([](const QJsonObject& s) { return s["publishing"].toBool(); },
                                    "A publishing"));
        QVERIFY(allOnMic("10002"));
        QVERIFY(teacherHears(440, 660));

        QVERIFY(command(*m_teacher, "puton 10003"));
        QVERIFY(m_studentB->waitFor([](const QJsonObject& s) { return s["publishing"].toBool(); },
                                    "B publishing"));
        QVERIFY(
            m_studentA->waitFor([](const QJsonObject& s) { return !s["publishing"].toBool(); }, "A stopped"));
        QVERIFY(allOnMic("10003"));
        QVERIFY(teacherHears(660, 440));

        QVERIFY(command(*m_teacher, "takeoff 10003"));
        QVERIFY(
            m_studentB->waitFor([](const QJsonObject& s) { return !s["publishing"].toBool(); }, "B stopped"));
        // "0" and not an empty string: after a take-off the windows name nobody, whereas a change
        // of student goes straight to the next id.
        QVERIFY(allOnMic("0"));
        QVERIFY(switchHandRaise(false));
        QVERIFY(allShowQueue({}));
    }

    // A member who is not the teacher puts A on and reports A's success: nobody publishes, no player.
    void spoofedMessagesChangeNothing() {
        QVERIFY(switchHandRaise(true));
        // The spoofer signs in as 10003, B's own account, so B's client leaves first. The reset
        // pointer makes the loops over the clients pass it over from here on.
        QVERIFY(m_studentB->quit());
        m_studentB.reset();
        const QSettings ini(m_work->file("services/service.ini"), QSettings::IniFormat);
        ImLineClient spoofer(quint16(ini.value("service/ImPort").toInt()));
        QCOMPARE(
            spoofer
                .call("login", {{"app_key", ini.value("service/ImAppKey").toString()},
                                {"account", "10003"},
                                {"password", UserCentreSignIn(ini.value("service/UserCentreUrl").toString(),
                                                              "student2", "student123")},
                                {"client_type", 1}})
                .value("code")
                .toInt(),
            200);
        // Entering the room takes a token asked for by the signed-in member, so the spoofer is a
        // regular member of the room and only its claims are false.
        const QJsonObject token = spoofer.call("chatroom_request_token", {{"room_id", 9501}});
        QCOMPARE(
            spoofer
                .call("chatroom_enter", {{"room_id", 9501},
                                         {"token", token.value("data").toObject().value("token").toString()},
                                         {"nick", "x"}})
                .value("code")
                .toInt(),
            200);
        // Sends `body` to the room as a custom message under a fresh id and returns the server's
        // code.
        auto send = [&](const QByteArray& body) {
            const QJsonObject msg{{"msg_type", 100},
                                  {"msg_attach", QString::fromUtf8(body)},
                                  {"client_msg_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}};
            return spoofer.call("chatroom_send_msg", {{"room_id", 9501}, {"msg", msg}}).value("code").toInt();
        };
        // The server accepts both messages with 200, so it is the clients that must turn them
        // down. The first puts 10002 on the microphone, the second reports 10002's success, and
        // both come from 10003.
        QCOMPARE(send(R"({"Msg_type":8,"Status":1,"UserId":"10002","NickName":"x"})"), 200);
        QCOMPARE(send(R"({"Msg_type":10,"Status":1,"UserId":"10002"})"), 200);
        // Each window has judged them: A the put-on, the teacher A's success.
        QVERIFY(m_studentA->logShows("on-mic status from 10003 ignored, not the class's teacher"));
        QVERIFY(m_teacher->logShows("on-mic result for 10002 from 10003 ignored, not that student"));
        // Checked only after both log lines have shown up: before the messages were judged,
        // "nothing changed" would hold without proving anything.
        QVERIFY(!m_studentA->last()["publishing"].toBool());
        QCOMPARE(m_studentA->last()["published"].toString(), QString());
        QCOMPARE(PlayerPid(m_teacher->last()), 0);
    }

    void aKilledTeacherTakesThePlayer() {
        // Hand-raising is still open from the test before, and A's spoofed turn left no publish
        // behind, so A can raise a hand at once.
        QVERIFY(raise(*m_studentA, "10002"));
        QVERIFY(command(*m_teacher, "puton 10002"));
        QVERIFY(m_teacher->waitFor([](const QJsonObject& s) { return PlayerPid(s) != 0; }, "the player"));
        const qint64 player = PlayerPid(m_teacher->last());
        // The player has to be seen running first, or its absence below would prove nothing.
        QVERIFY(Runs(player));
        // No take-off and no hand-raising off comes before this, so the player's end can only
        // follow from the teacher's.
        m_teacher->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!Runs(player), 5000);
    }
};

// Without a GUI the test needs no display; the application object still gives the waits their
// event loop.
QTEST_GUILESS_MAIN(TestRoadOnMicE2e)
#include "test_road_onmic_e2e.moc"
