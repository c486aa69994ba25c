#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

#include "Agreement.pb.h"
#include "devservice.h"
#include "devserviceshost.h"
#include "livecontrol.h"
#include "liveengine.h"
#include "liveavapi.h"
#include "livelinepeer.h"
#include "liveservice.h"
#include "mediaserviceshost.h"
#include "nginxnodes.h"
#include "recordingcallback.h"
#include "sdktestkit.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "testuser.h"

using namespace ZEGO::AV;

namespace {
using Peer = LiveLinePeer;

QJsonObject Op(const QString& op, const QString& stream) { return {{"op", op}, {"stream", stream}}; }

// What nginx asks the service before a publish or play: returns the HTTP status.
int Notify(const QString& base, const QByteArray& path, const QByteArray& form) {
    QTcpSocket socket;
    const QUrl url(base);
    socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(5000)) return -1;
    socket.write("POST " + url.path().toUtf8() + path + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
                 "Content-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form);
    QByteArray answer;
    while (socket.waitForReadyRead(5000)) answer += socket.readAll();
    answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
}

QByteArray Form(const QByteArray& call, const QByteArray& name, const QByteArray& credentials) {
    return "app=live&addr=127.0.0.1&clientid=3&call=" + call + "&name=" + name + "&type=live" +
           (credentials.isEmpty() ? QByteArray() : "&" + credentials);
}

// The media server's question about that login's publish or play ("publish", "play", "update_publish",
// "update_play"), as nginx sends it.
int Ask(const QString& base, const QByteArray& call, const QByteArray& name, const QString& userId,
        const Peer& login) {
    const QByteArray path = call.startsWith("update") ? "/on_update" : "/on_" + call;
    return Notify(base, path, Form(call, name, "uid=" + userId.toUtf8() + "&key=" + login.mediaKey.toUtf8()));
}

// The seed with a fourth member of class 501 (10004) who never logs in at the business server.
QJsonObject Seed() {
    QJsonObject seed = DevServicesHost::defaultSeed();
    QJsonArray accounts = seed["accounts"].toArray();
    accounts.append(QJsonObject{{"userId", 10004}, {"account", "student3"}, {"nick", "小刚"}});
    seed["accounts"] = accounts;
    QJsonArray classes = seed["classes"].toArray();
    QJsonObject first = classes[0].toObject();
    QJsonArray students = first["students"].toArray();
    students.append(10004);
    first["students"] = students;
    classes[0] = first;
    seed["classes"] = classes;
    return seed;
}

bool TakeOffMic(BusinessPeer& teacher, int classId, qint64 studentId) {
    OffWheatRequest request;
    request.set_classid(classId);
    request.set_teacherid(10001);
    request.set_offwheatstudentid(studentId);
    if (!teacher.send(request)) return false;
    auto reply = teacher.next<OffWheatResponse>();
    return reply && reply->result() == 1;
}
}  // namespace

class TestLiveService : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    DevServicesHost m_host;
    QMap<QString, QString> m_ini;
    QString m_notify;  // the node's own notification path
    int m_port = 0;
    RecordingCallback m_callback;
    ClassSessions m_members;
    SdkRelease m_release;

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(m_host.start(Seed(), {"usercentre", "business", "live"}, &error), qPrintable(error));
        QVERIFY(m_members.login(m_host, m_work.file("service.ini")));
        // Class 501 has its lesson; 502 has none; 701 (a public course's class) has one with hand-raising
        // open and both students queued.
        QVERIFY(m_members.teacher.setLesson(501, 1));
        QVERIFY(m_members.teacher.setLesson(701, 1));
        QVERIFY(m_members.teacher.setHandRaising(701, true));
        QVERIFY(m_members.student.raiseHand(701, 10001));
        QVERIFY(m_members.student2.raiseHand(701, 10001));
        m_ini = m_host.serviceIni();
        QCOMPARE(m_ini.value("LiveServiceHost"), QString("127.0.0.1"));
        m_port = m_ini.value("LiveServicePort").toInt();
        QVERIFY(m_port > 0);
        QCOMPARE(m_ini.value("LiveAppSign").size(), 64);
        // nginx is installed by scripts/setup: the service runs it.
        QVERIFY(m_ini.value("LiveMediaServer").startsWith("rtmp://127.0.0.1:"));
        // The media server's questions come on its own path, with this run's secret in it.
        const QList<NginxNode> nodes = NginxNodes(QCoreApplication::applicationPid());
        QCOMPARE(nodes.size(), 1);
        m_notify = nodes.first().notify;
        QVERIFY(m_notify.startsWith(m_ini["LiveMediaNotify"] + "/node/0/"));
    }

    void streamIdsAreChecked_data() {
        QTest::addColumn<QJsonValue>("stream");
        QTest::addColumn<int>("code");
        QTest::newRow("plain") << QJsonValue("release-501-onwheat-10003") << 1004;
        QTest::newRow("longest") << QJsonValue(QString(128, 'a')) << 1006;
        QTest::newRow("too long") << QJsonValue(QString(129, 'a')) << 1003;
        QTest::newRow("slash") << QJsonValue("release-9/../x") << 1003;
        QTest::newRow("query") << QJsonValue("release-9?uid=1") << 1003;
        QTest::newRow("dots") << QJsonValue("..") << 1003;
        QTest::newRow("space") << QJsonValue("release 9") << 1003;
        QTest::newRow("empty") << QJsonValue("") << 1003;
        QTest::newRow("number") << QJsonValue(9) << 1003;
    }
    void streamIdsAreChecked() {
        QFETCH(QJsonValue, stream);
        QFETCH(int, code);
        Peer peer(m_port);
        QVERIFY(peer.hello(m_ini));
        QCOMPARE(peer.login("10002", "501"), 0);
        QCOMPARE(peer.code({{"op", "play"}, {"stream", stream}}), code);
    }

    // A channel is a class: its teacher and students with a business session, each showing the token of
    // their sign-in, and the on-mic sound player's identity with the teacher's ticket for the class while
    // the teacher has a session.
    void loginsFollowTheClass_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("proof");  // empty: the one the user's client holds
        QTest::addColumn<int>("code");
        const QString player = LiveService::kOnMicPlayerId;
        QTest::newRow("teacher") << "10001" << "501" << "" << 0;
        QTest::newRow("student") << "10002" << "501" << "" << 0;
        QTest::newRow("sound player") << player << "501" << "" << 0;
        QTest::newRow("public course class") << "10003" << "701" << "" << 0;
        QTest::newRow("not in the class") << "10003" << "502" << "" << 1006;
        QTest::newRow("member without session") << "10004" << "501" << "" << 1006;
        QTest::newRow("unknown user") << "99999" << "501" << "" << 1006;
        QTest::newRow("no such class") << "10001" << "999" << "" << 1006;
        QTest::newRow("class id padded") << "10002" << "0501" << "" << 1006;
        QTest::newRow("user id padded") << "010002" << "501" << "" << 1006;
        QTest::newRow("channel not a class") << "10002" << "abc" << "" << 1006;
        QTest::newRow("teacher without a token") << "10001" << "501" << "none" << 1006;
        QTest::newRow("teacher with a student's token") << "10001" << "501" << "token of 10002" << 1006;
        QTest::newRow("sound player with the teacher's token") << player << "501" << "token of 10001" << 1006;
        QTest::newRow("sound player with another class's ticket") << player << "501" << "ticket for 502" << 1006;
    }
    void loginsFollowTheClass() {
        QFETCH(QString, user);
        QFETCH(QString, channel);
        QFETCH(QString, proof);
        QFETCH(int, code);
        QString token;
        if (proof == "none") token = "";
        if (proof.startsWith("token of ")) token = SignedInToken(proof.mid(9));
        if (proof == "ticket for 502")
            token = QString::fromStdString(livemedia::OnMicTicket(SignedInToken("10001").toStdString(), "502"));
        Peer peer(m_port);
        QVERIFY(peer.hello(m_ini));
        QCOMPARE(peer.login(user, channel, token), code);
        // A refused login holds nothing: no key, and publishing needs a login.
        QCOMPARE(peer.mediaKey.isEmpty(), code != 0);
        if (code != 0) QCOMPARE(peer.code(Op("play", "release-" + channel)), 1002);
    }

    // Stream ids are granted by role, in their own class's channel only.
    void grantsFollowRoles_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<int>("code");
        QTest::newRow("teacher's stream") << "10001" << "501" << "release-501" << 0;
        QTest::newRow("squatting student") << "10002" << "501" << "release-501" << 1006;
        QTest::newRow("sound player") << LiveService::kOnMicPlayerId << "501" << "release-501" << 1006;
        QTest::newRow("other class's id") << "10001" << "501" << "release-502" << 1006;
        QTest::newRow("from another channel") << "10002" << "502" << "release-501" << 1006;
        QTest::newRow("no lesson") << "10001" << "502" << "release-502" << 1006;
        QTest::newRow("made-up id") << "10001" << "501" << "teacher-camera" << 1006;
        QTest::newRow("class id padded") << "10001" << "501" << "release-0501" << 1006;
        QTest::newRow("on mic, not queued") << "10002" << "501" << "release-501-onwheat-10002" << 1006;
        QTest::newRow("on mic, queued") << "10002" << "701" << "release-701-onwheat-10002" << 0;
        QTest::newRow("another's on-mic id") << "10002" << "701" << "release-701-onwheat-10003" << 1006;
        QTest::newRow("teacher as on-mic") << "10001" << "701" << "release-701-onwheat-10002" << 1006;
    }
    void grantsFollowRoles() {
        QFETCH(QString, user);
        QFETCH(QString, channel);
        QFETCH(QString, stream);
        QFETCH(int, code);
        Peer peer(m_port);
        QVERIFY(peer.hello(m_ini));
        QCOMPARE(peer.login(user, channel), 0);
        QCOMPARE(peer.code(Op("publish", stream)), code);
        // nginx asks the same: only a granted publish is let through.
        QCOMPARE(Ask(m_notify, "publish", stream.toUtf8(), user, peer), code == 0 ? 200 : 403);
    }

    // Playing needs a login in the stream's class; the sound player plays on-mic streams only.
    void playsFollowTheClass() {
        Peer teacher(m_port), student(m_port), otherChannel(m_port), player(m_port), onMic(m_port);
        for (Peer* p : {&teacher, &student, &otherChannel, &player, &onMic}) QVERIFY(p->hello(m_ini));
        QCOMPARE(teacher.login("10001", "701"), 0);
        QCOMPARE(student.login("10003", "701"), 0);
        QCOMPARE(otherChannel.login("10002", "502"), 0);
        QCOMPARE(player.login(LiveService::kOnMicPlayerId, "701"), 0);
        QCOMPARE(onMic.login("10002", "701"), 0);
        QCOMPARE(teacher.code(Op("publish", "release-701")), 0);
        QCOMPARE(onMic.code(Op("publish", "release-701-onwheat-10002")), 0);
        const QString notify = m_notify;
        QCOMPARE(student.code(Op("play", "release-701")), 0);
        QCOMPARE(Ask(notify, "play", "release-701", "10003", student), 200);
        QCOMPARE(otherChannel.code(Op("play", "release-701")), 1006);
        QCOMPARE(Ask(notify, "play", "release-701", "10002", otherChannel), 403);
        QCOMPARE(player.code(Op("play", "release-701")), 1006);
        QCOMPARE(Ask(notify, "play", "release-701", LiveService::kOnMicPlayerId, player), 403);
        QCOMPARE(player.code(Op("play", "release-701-onwheat-10002")), 0);
        QCOMPARE(Ask(notify, "play", "release-701-onwheat-10002", LiveService::kOnMicPlayerId, player), 200);
    }

    // What ends a login, a grant or the lesson withdraws it: the service's own records at once, and the
    // media server's next update is refused.
    void withdrawnGrantsStop() {
        Peer teacher(m_port), student(m_port), onMic(m_port), player(m_port);
        for (Peer* p : {&teacher, &student, &onMic, &player}) QVERIFY(p->hello(m_ini));
        QCOMPARE(teacher.login("10001", "701"), 0);
        QCOMPARE(student.login("10003", "701"), 0);
        QCOMPARE(onMic.login("10002", "701"), 0);
        QCOMPARE(player.login(LiveService::kOnMicPlayerId, "701"), 0);
        QCOMPARE(teacher.code(Op("publish", "release-701")), 0);
        QCOMPARE(onMic.code(Op("publish", "release-701-onwheat-10002")), 0);
        QCOMPARE(student.code(Op("play", "release-701-onwheat-10002")), 0);
        QCOMPARE(player.code(Op("play", "release-701-onwheat-10002")), 0);
        const QString notify = m_notify;
        QCOMPARE(Ask(notify, "update_publish", "release-701-onwheat-10002", "10002", onMic), 200);
        QCOMPARE(Ask(notify, "update_play", "release-701-onwheat-10002", "10003", student), 200);
        QCOMPARE(Notify(notify, "/on_update", Form("update_other", "release-701", "uid=10001&key=" +
                                                                                    teacher.mediaKey.toUtf8())),
                 403);

        // The teacher takes the student off the microphone: the on-mic publish ends for everyone.
        QVERIFY(TakeOffMic(m_members.teacher, 701, 10002));
        QCOMPARE(student.push("playStopped").value("stream").toString(), QString("release-701-onwheat-10002"));
        QCOMPARE(Ask(notify, "update_publish", "release-701-onwheat-10002", "10002", onMic), 403);
        QCOMPARE(Ask(notify, "update_play", "release-701-onwheat-10002", "10003", student), 403);

        // A live login that ends takes its plays with it.
        QCOMPARE(student.code(Op("play", "release-701")), 0);
        QCOMPARE(Ask(notify, "update_play", "release-701", "10003", student), 200);
        QCOMPARE(student.code({{"op", "logout"}}), 0);
        QCOMPARE(Ask(notify, "update_play", "release-701", "10003", student), 403);

        // The lesson ends: so does the teacher's grant.
        QCOMPARE(Ask(notify, "update_publish", "release-701", "10001", teacher), 200);
        QVERIFY(m_members.teacher.setLesson(701, 0));
        QCOMPARE(onMic.push("streamRemoved").value("stream").toString(), QString("release-701"));
        QCOMPARE(Ask(notify, "update_publish", "release-701", "10001", teacher), 403);
        QCOMPARE(teacher.code(Op("publish", "release-701")), 1006);
        QVERIFY(m_members.teacher.setLesson(701, 1));
        QVERIFY(m_members.teacher.setHandRaising(701, true));
        QVERIFY(m_members.student.raiseHand(701, 10001));
        QVERIFY(m_members.student2.raiseHand(701, 10001));
    }

    // nginx's on_publish/on_play: only the granted publisher publishes, only a login of the channel plays.
    void mediaServerAsksWhoMay_data() {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("who");  // whose login's uid and key are sent
        QTest::addColumn<QByteArray>("tamper");
        QTest::addColumn<int>("status");
        QTest::newRow("granted publisher")
            << QByteArray("publish") << QByteArray("release-501") << "teacher" << QByteArray() << 200;
        QTest::newRow("wrong key") << QByteArray("publish") << QByteArray("release-501") << "teacher"
                                   << QByteArray("wrong-key") << 403;
        QTest::newRow("no key") << QByteArray("publish") << QByteArray("release-501") << "teacher"
                                << QByteArray("no-key") << 403;
        QTest::newRow("student's own login")
            << QByteArray("publish") << QByteArray("release-501") << "student" << QByteArray() << 403;
        QTest::newRow("second name") << QByteArray("publish") << QByteArray("release-501-onwheat-1")
                                     << "teacher" << QByteArray("&name=release-501") << 403;
        QTest::newRow("unsafe name") << QByteArray("publish") << QByteArray("release-501%2F..") << "teacher"
                                     << QByteArray() << 403;
        QTest::newRow("student plays")
            << QByteArray("play") << QByteArray("release-501") << "student" << QByteArray() << 200;
        QTest::newRow("teacher plays")
            << QByteArray("play") << QByteArray("release-501") << "teacher" << QByteArray() << 200;
        QTest::newRow("other channel plays")
            << QByteArray("play") << QByteArray("release-501") << "stranger" << QByteArray() << 403;
        QTest::newRow("unpublished stream")
            << QByteArray("play") << QByteArray("release-501-onwheat-10002") << "student" << QByteArray() << 403;
        QTest::newRow("play with wrong key")
            << QByteArray("play") << QByteArray("release-501") << "student" << QByteArray("wrong-key") << 403;
    }
    void mediaServerAsksWhoMay() {
        QFETCH(QByteArray, call);
        QFETCH(QByteArray, name);
        QFETCH(QString, who);
        QFETCH(QByteArray, tamper);
        QFETCH(int, status);
        Peer teacher(m_port), student(m_port), stranger(m_port);
        for (Peer* p : {&teacher, &student, &stranger}) QVERIFY(p->hello(m_ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        QCOMPARE(stranger.login("10002", "502"), 0);
        QCOMPARE(teacher.code(Op("publish", "release-501")), 0);
        // Every login has a key of its own.
        QVERIFY(QRegularExpression("^[A-Za-z0-9]{32}$").match(teacher.mediaKey).hasMatch());
        QVERIFY(teacher.mediaKey != student.mediaKey);

        const QMap<QString, QPair<QString, Peer*>> logins{{"teacher", {"10001", &teacher}},
                                                          {"student", {"10002", &student}},
                                                          {"stranger", {"10002", &stranger}}};
        QString key = logins[who].second->mediaKey;
        if (tamper == "wrong-key") key = teacher.mediaKey == student.mediaKey ? "x" : student.mediaKey + "x";
        QByteArray credentials = "uid=" + logins[who].first.toUtf8();
        if (tamper != "no-key") credentials += "&key=" + key.toUtf8();
        if (tamper.startsWith('&')) credentials += tamper;
        const QByteArray path = call == "publish" ? "/on_publish" : "/on_play";
        QCOMPARE(Notify(m_notify, path, Form(call, name, credentials)), status);
    }

    void refusesBadRequests_data() {
        QTest::addColumn<bool>("sayHello");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("code");
        QTest::newRow("no hello") << false
                                  << QByteArray(R"({"op":"login","seq":1,"userId":"u","channel":"1"})")
                                  << 1006;
        QTest::newRow("unknown op") << true << QByteArray(R"({"op":"dance","seq":1})") << 1007;
        QTest::newRow("login without channel")
            << true << QByteArray(R"({"op":"login","seq":1,"userId":"u"})") << 1003;
        QTest::newRow("control character")
            << true << QByteArray(R"({"op":"login","seq":1,"userId":"u\n","channel":"1"})") << 1003;
        QTest::newRow("channel as number")
            << true << QByteArray(R"({"op":"login","seq":1,"userId":"u","channel":1})") << 1003;
        QTest::newRow("publish outside channel")
            << true << QByteArray(R"({"op":"publish","seq":1,"stream":"s"})") << 1002;
        QTest::newRow("logout outside channel") << true << QByteArray(R"({"op":"logout","seq":1})") << 1002;
        QTest::newRow("not an object") << true << QByteArray("[1,2") << 1007;
    }
    void refusesBadRequests() {
        QFETCH(bool, sayHello);
        QFETCH(QByteArray, line);
        QFETCH(int, code);
        Peer peer(m_port);
        if (sayHello) QVERIFY(peer.hello(m_ini));
        peer.sendRaw(line);
        QJsonObject answer = peer.waitFor([](const QJsonObject& m) { return m.contains("code"); });
        QCOMPARE(answer.value("code").toInt(), code);
        // The service is still there for the next client.
        Peer next(m_port);
        QVERIFY(next.hello(m_ini));
    }

    void wrongCredentialsAreRefused() {
        Peer peer(m_port);
        QCOMPARE(
            peer.code(
                {{"op", "hello"}, {"appId", m_ini["LiveAppId"].toDouble()}, {"appSign", QString(64, 'a')}}),
            1006);
        QCOMPARE(peer.login("u", "1"), 1006);
    }

    void overlongLineDropsTheConnection() {
        Peer peer(m_port);
        peer.sendRaw(QByteArray(70 * 1024, 'x'));
        QTRY_COMPARE(peer.socket().state(), QAbstractSocket::UnconnectedState);
    }

    void publishPlayAndStop() {
        Peer teacher(m_port), student(m_port), stranger(m_port), rival(m_port);
        for (Peer* p : {&teacher, &student, &stranger, &rival}) QVERIFY(p->hello(m_ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        QCOMPARE(stranger.login("10002", "502"), 0);
        QCOMPARE(rival.login("10001", "501"), 0);  // the teacher a second time

        QCOMPARE(student.code(Op("play", "release-501")), 1004);
        QJsonObject published = teacher.request(Op("publish", "release-501"));
        QCOMPARE(published.value("code").toInt(), 0);
        QString rtmp = published.value("rtmp").toArray().first().toString();
        QCOMPARE(rtmp, m_ini["LiveMediaServer"] + "/release-501");
        QVERIFY(published.value("hls").toArray().first().toString().endsWith("release-501.m3u8"));
        QCOMPARE(student.push("streamAdded").value("stream").toString(), QString("release-501"));

        QCOMPARE(student.code(Op("play", "release-501")), 0);
        QCOMPARE(stranger.code(Op("play", "release-501")), 1006);  // another class
        QCOMPARE(rival.code(Op("publish", "release-501")), 1005);  // taken in this channel
        QCOMPARE(rival.code(Op("stopPublish", "release-501")), 1004);

        QCOMPARE(teacher.code(Op("stopPublish", "release-501")), 0);
        const QJsonObject stopped = student.push("playStopped");
        QCOMPARE(stopped.value("stream").toString(), QString("release-501"));
        QCOMPARE(stopped.value("lost").toBool(true), false);
        QCOMPARE(student.code(Op("play", "release-501")), 1004);
        QCOMPARE(rival.code(Op("publish", "release-501")), 0);
    }

    // A play the media server admits asks the stream's publisher for a keyframe, over its own link.
    void admittedPlayAsksThePublisherForAKeyframe() {
        Peer teacher(m_port), student(m_port);
        for (Peer* p : {&teacher, &student}) QVERIFY(p->hello(m_ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        QCOMPARE(teacher.code(Op("publish", "release-501")), 0);
        QCOMPARE(Notify(m_notify, "/on_play",
                        Form("play", "release-501", "uid=10002&key=" + student.mediaKey.toUtf8())),
                 200);
        const QJsonObject asked = teacher.push("keyframe");
        QCOMPARE(asked.value("stream").toString(), QString("release-501"));
        QCOMPARE(asked.value("channel").toString(), QString("501"));
    }

    void droppedConnectionIsCleanedUp() {
        Peer student(m_port);
        QVERIFY(student.hello(m_ini));
        QCOMPARE(student.login("10002", "501"), 0);
        {
            Peer teacher(m_port);
            QVERIFY(teacher.hello(m_ini));
            QCOMPARE(teacher.login("10001", "501"), 0);
            QCOMPARE(teacher.code(Op("publish", "release-501")), 0);
            QCOMPARE(student.code(Op("play", "release-501")), 0);
            teacher.socket().abort();
        }
        // Players hear that the publisher was lost, not that it stopped: it may come back.
        const QJsonObject stopped = student.push("playStopped");
        QCOMPARE(stopped.value("stream").toString(), QString("release-501"));
        QCOMPARE(stopped.value("lost").toBool(), true);
        Peer next(m_port);
        QVERIFY(next.hello(m_ini));
        QCOMPARE(next.login("10001", "501"), 0);
        QCOMPARE(next.code(Op("publish", "release-501")), 0);
    }

    // The stand-in SDK of this process against the service, with a raw peer as the other party.
    void sdkAgainstTheService() {
        QByteArray sign = QByteArray::fromHex(m_ini["LiveAppSign"].toLatin1());
        LiveControl::SetServiceEndpoint("127.0.0.1", m_port);
        // No media node runs here: the SDK sends no media, so a granted publish succeeds at its grant (the
        // media suites publish to one).
        LiveControl::SetMediaServer("");
        QVERIFY(SetCallback(&m_callback));
        QVERIFY(InitSDK(m_ini["LiveAppId"].toUInt(), reinterpret_cast<const unsigned char*>(sign.constData()),
                        32));
        QVERIFY(LiveControl::State().serviceMode);

        SetLoginToken(m_members.teacher.token().toUtf8().constData());
        QVERIFY(LoginChannel("10001", "teacher", "701", 1));
        QVERIFY(StartPublish("test", "release-701", nullptr, 0, 0, 0));
        QVERIFY(PlayStream("release-701-onwheat-10003", 0));
        QTRY_COMPARE(m_callback.count("play"), 1);
        QCOMPARE(m_callback.named("login")[0].code, 0);
        auto publish = m_callback.named("publish")[0];
        QCOMPARE(publish.code, 0);
        QCOMPARE(QString::fromStdString(publish.urls[0]), m_ini["LiveMediaServer"] + "/release-701");
        // The SDK keeps its login's media key: with it the media server lets this login publish.
        const QByteArray key = QByteArray::fromStdString(LiveEngine::Instance().MediaKey());
        QCOMPARE(key.size(), 32);
        QCOMPARE(Notify(m_notify, "/on_publish",
                        Form("publish", "release-701", "uid=10001&key=" + key)),
                 200);
        QCOMPARE(m_callback.named("play")[0].code, int(kLiveErrStreamNotFound));

        Peer student(m_port);
        QVERIFY(student.hello(m_ini));
        QCOMPARE(student.login("10002", "701"), 0);
        QCOMPARE(student.code(Op("play", "release-701")), 0);
        QVERIFY(StopPublish(0, nullptr));
        QCOMPARE(student.push("playStopped").value("stream").toString(), QString("release-701"));

        // The other way round: the peer publishes, this SDK plays and hears of the stop.
        QCOMPARE(student.code(Op("publish", "release-701-onwheat-10002")), 0);
        QTRY_COMPARE(m_callback.count("streamAdded"), 1);
        QVERIFY(PlayStream("release-701-onwheat-10002", 1));
        QTRY_COMPARE(m_callback.count("play"), 2);
        QCOMPARE(m_callback.named("play")[1].code, 0);
        QCOMPARE(student.code(Op("stopPublish", "release-701-onwheat-10002")), 0);
        QTRY_COMPARE(m_callback.count("play"), 3);
        QCOMPARE(m_callback.named("play")[2].code, int(kStateStopped));
        QVERIFY(LiveControl::State().plays.empty());

        // A publisher whose link drops fails the play: it may come back, so the application asks again.
        {
            Peer dropping(m_port);
            QVERIFY(dropping.hello(m_ini));
            QCOMPARE(dropping.login("10003", "701"), 0);
            QCOMPARE(dropping.code(Op("publish", "release-701-onwheat-10003")), 0);
            QVERIFY(PlayStream("release-701-onwheat-10003", 1));
            QTRY_COMPARE(m_callback.count("play"), 4);
            QCOMPARE(m_callback.named("play")[3].code, 0);
            dropping.socket().abort();
        }
        QTRY_COMPARE(m_callback.count("play"), 5);
        QCOMPARE(m_callback.named("play")[4].code, int(kLiveErrStreamLost));
        QVERIFY(LiveControl::State().plays.empty());
    }

    // The node ends a stopped publisher's players as the service tells the SDK so: a player whose media
    // ends first is still a stopped play, reported once and not asked for again. Without that word from
    // the service the play fails, as before.
    void mediaEndingBeforeTheStopIsAStop() {
        QVERIFY(LogInit(LOG_DEBUG, 10, nullptr, nullptr));
        // A node that takes each connection and closes it: the player ends at once.
        QTcpServer node;
        QVERIFY(node.listen(QHostAddress::LocalHost));
        connect(&node, &QTcpServer::newConnection, &node, [&node] {
            while (QTcpSocket* socket = node.nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        LiveControl::SetMediaServer(QString("rtmp://127.0.0.1:%1/live").arg(node.serverPort()).toStdString());
        Peer student(m_port);
        QVERIFY(student.hello(m_ini));
        QCOMPARE(student.login("10002", "701"), 0);

        for (const bool stopped : {true, false}) {
            m_callback.clear();
            const int ended = LogLineCount("live player: cannot open the stream");
            QCOMPARE(student.code(Op("publish", "release-701-onwheat-10002")), 0);
            QVERIFY(PlayStream("release-701-onwheat-10002", 1));
            QTRY_COMPARE(m_callback.count("play"), 1);
            QCOMPARE(m_callback.named("play")[0].code, 0);
            QTRY_COMPARE(LogLineCount("live player: cannot open the stream"), ended + 1);
            if (stopped) {
                QCOMPARE(student.code(Op("stopPublish", "release-701-onwheat-10002")), 0);
                QTRY_COMPARE(m_callback.count("play"), 2);
                QCOMPARE(m_callback.named("play")[1].code, int(kStateStopped));
                // Past the time the failure would have been reported.
                QTest::qWait(3000);
                QCOMPARE(m_callback.count("play"), 2);
            } else {
                QTRY_COMPARE(m_callback.count("play"), 2);
                QCOMPARE(m_callback.named("play")[1].code, int(kLiveErrStreamNotFound));
                QCOMPARE(student.code(Op("stopPublish", "release-701-onwheat-10002")), 0);
            }
            QTRY_VERIFY(LiveControl::State().plays.empty());
        }
        LiveControl::SetMediaServer("");
    }

    // A media node that cannot be reached (its address a closed port) fails the play and the publish with
    // the network's code and no success before: the class asks again, and gives the publish up in the end.
    void unreachableMediaServerFailsPlayAndPublish() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        LiveControl::SetMediaServer(QString("rtmp://127.0.0.1:%1/live").arg(port).toStdString());
        QVERIFY(EnableCamera(false));
        QVERIFY(EnableMic(false));
        Peer student(m_port);
        QVERIFY(student.hello(m_ini));
        QCOMPARE(student.login("10002", "701"), 0);
        QCOMPARE(student.code(Op("publish", "release-701-onwheat-10002")), 0);
        m_callback.clear();

        QVERIFY(PlayStream("release-701-onwheat-10002", 1));
        QTRY_COMPARE_WITH_TIMEOUT(m_callback.count("play"), 1, 15000);
        QCOMPARE(m_callback.named("play")[0].code, int(kLiveErrNetwork));
        QTRY_VERIFY(LiveControl::State().plays.empty());

        QVERIFY(StartPublish("test", "release-701", nullptr, 0, 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(m_callback.count("publish"), 1, 15000);
        QCOMPARE(m_callback.named("publish")[0].code, int(kLiveErrNetwork));
        QTRY_COMPARE(LiveControl::State().publishStream, std::string());

        QCOMPARE(student.code(Op("stopPublish", "release-701-onwheat-10002")), 0);
        LiveControl::SetMediaServer("");
    }

    // A lost link fails what ran; the SDK links and joins the channel again by itself, and the next request
    // goes through.
    void sdkRejoinsAfterTheLinkDrops() {
        m_callback.clear();
        QVERIFY(StartPublish("test", "release-701", nullptr, 0, 0, 0));
        QTRY_COMPARE(m_callback.count("publish"), 1);
        LiveControl::DropServiceLink();
        QTRY_COMPARE(m_callback.count("publish"), 2);
        QCOMPARE(m_callback.named("publish")[1].code, int(kLiveErrNetwork));
        QCOMPARE(m_callback.count("disconnect"), 1);

        QVERIFY(StartPublish("test", "release-701", nullptr, 0, 0, 0));
        QTRY_COMPARE(m_callback.count("publish"), 3);
        QCOMPARE(m_callback.named("publish")[2].code, 0);
        QCOMPARE(m_callback.count("reconnect"), 1);
        Peer student(m_port);
        QVERIFY(student.hello(m_ini));
        QCOMPARE(student.login("10002", "701"), 0);
        QCOMPARE(student.code(Op("play", "release-701")), 0);
    }

    // A link lost while the live service is away (the services restarting) is joined again by the SDK once
    // the service answers: a request made meanwhile waits for that and then goes through, instead of failing
    // on the closed port and spending the application's few retries.
    void sdkWaitsForTheServiceToComeBack() {
        m_callback.clear();
        QVERIFY(StartPublish("test", "release-701", nullptr, 0, 0, 0));
        QTRY_COMPARE(m_callback.count("publish"), 1);
        QTcpServer away;
        QVERIFY(away.listen(QHostAddress::LocalHost));
        const quint16 closed = away.serverPort();
        away.close();
        LiveControl::SetServiceEndpoint("127.0.0.1", closed);
        QTRY_COMPARE(m_callback.count("publish"), 2);
        QCOMPARE(m_callback.named("publish")[1].code, int(kLiveErrNetwork));

        // The application's retries, while the service is away: they wait; one stopped meanwhile is not made.
        QVERIFY(StartPublish("test", "release-701", nullptr, 0, 0, 0));
        QVERIFY(StopPublish(0, nullptr));
        QVERIFY(StartPublish("test", "release-701", nullptr, 0, 0, 0));
        QTest::qWait(2500);
        QCOMPARE(m_callback.count("publish"), 2);
        LiveControl::SetServiceEndpoint("127.0.0.1", m_port);
        QTRY_COMPARE_WITH_TIMEOUT(m_callback.count("publish"), 3, 15000);
        QCOMPARE(m_callback.named("publish")[2].code, 0);
        QCOMPARE(m_callback.count("reconnect"), 1);
        QVERIFY(LiveControl::WaitIdle(5000));
        QCOMPARE(m_callback.count("publish"), 3);
    }

    // A stop sent while its publish or play is unanswered holds once the answer comes.
    void stopWhileUnansweredHolds() {
        m_callback.clear();
        Peer student(m_port);
        QVERIFY(student.hello(m_ini));
        QCOMPARE(student.login("10002", "701"), 0);
        QCOMPARE(student.code(Op("publish", "release-701-onwheat-10002")), 0);
        QTRY_COMPARE(m_callback.count("streamAdded"), 1);
        QVERIFY(StopPublish(0, nullptr));
        QVERIFY(LiveControl::WaitIdle(5000));
        QVERIFY(LiveControl::State().publishStream.empty());

        // The service holds its answers until both requests and their stops have gone out.
        QSemaphore gate;
        QMetaObject::invokeMethod(m_host.service("live"), [&gate] { gate.acquire(); });
        QVERIFY(StartPublish("test", "release-701", nullptr, 0, 0, 0));
        QVERIFY(PlayStream("release-701-onwheat-10002", 1));
        QVERIFY(StopPublish(0, nullptr));
        QVERIFY(StopPlayStream("release-701-onwheat-10002"));
        QVERIFY(LiveControl::WaitIdle(5000));
        gate.release();

        // The publish came and went: the student saw it withdrawn and may take the name.
        QVERIFY(!student.push("streamAdded").isEmpty());
        QVERIFY(!student.push("streamRemoved").isEmpty());
        QVERIFY(LiveControl::WaitIdle(5000));
        QVERIFY(LiveControl::State().publishStream.empty());
        QVERIFY(LiveControl::State().plays.empty());
        QCOMPARE(m_callback.count("publish"), 0);
        QCOMPARE(m_callback.count("play"), 0);
    }

    // A login's places on the media nodes end with it: connections it opened and never gave back (as
    // nginx's connections that neither publish nor play) hold nothing once the login is over.
    void mediaPlacesEndWithTheLogin() {
        Peer student(m_port);
        QVERIFY(student.hello(m_ini));
        QCOMPARE(student.login("10003", "501"), 0);
        const QString notify = m_notify;
        auto connect = [&](const Peer& login) {
            return Notify(notify, "/on_connect", "call=connect&app=live&uid=10003&key=" + login.mediaKey.toUtf8());
        };
        for (int i = 0; i < 16; ++i) QCOMPARE(connect(student), 200);
        QCOMPARE(connect(student), 403);
        const QString ended = student.mediaKey;
        QCOMPARE(student.code({{"op", "logout"}}), 0);
        QCOMPARE(student.login("10003", "501"), 0);
        QCOMPARE(connect(student), 200);
        // The ended login's connections closing later free nothing of the new one's.
        Notify(notify, "/on_disconnect", "call=disconnect&app=live&uid=10003&key=" + ended.toUtf8());
        for (int i = 1; i < 16; ++i) QCOMPARE(connect(student), 200);
        QCOMPARE(connect(student), 403);
    }

    void sdkWithWrongCredentialsCannotJoin() {
        QVERIFY(LogoutChannel());
        QVERIFY(LiveControl::WaitIdle(5000));
        m_callback.clear();
        unsigned char wrong[32] = {};
        QVERIFY(InitSDK(m_ini["LiveAppId"].toUInt(), wrong, 32));
        LiveControl::DropServiceLink();
        QVERIFY(LoginChannel("10001", "teacher", "701", 1));
        QTRY_COMPARE(m_callback.count("login"), 1);
        QCOMPARE(m_callback.named("login")[0].code, int(kLiveErrAuth));
    }

    // The sound player's identity rides on the teacher's business session: it goes when that session ends.
    void soundPlayerNeedsTheTeachersSession() {
        Peer player(m_port), later(m_port);
        for (Peer* p : {&player, &later}) QVERIFY(p->hello(m_ini));
        QCOMPARE(player.login(LiveService::kOnMicPlayerId, "501"), 0);
        const QString notify = m_notify;
        LoginRequestMsgV2 logout;
        logout.set_user_unique_key(std::string(32, 'x'));
        logout.set_login_type(1);
        logout.set_client_version("1.0.1");
        QVERIFY(m_members.teacher.send(logout));
        QTRY_COMPARE(later.login(LiveService::kOnMicPlayerId, "501"), 1006);
        // Its earlier login is withdrawn too: the media server's next question about it is refused.
        QCOMPARE(Ask(notify, "play", "release-501-onwheat-10002", LiveService::kOnMicPlayerId, player), 403);
        QTRY_COMPARE(player.code(Op("play", "release-501-onwheat-10002")), 1002);
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_GUILESS_MAIN(TestLiveService)
#include "test_liveservice.moc"
