// The class chat with two and then three clients: kelvora-services in its own process, the teacher and
// students each a scripted client (kv-scripted-client, offscreen) in a working directory of its own. Markup
// in a message shows as text, a picture goes from one to the other, the room-wide mute locks a student and
// a student's own "7" changes nothing at the teacher's, a mute then a kick reach the student through the
// IM service (grey lines, one tip, back to the main window), and a student who comes in later finds the
// room muted.
#include <QTest>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "roadclients.h"

namespace {
using RoadClients::Client;

bool InRoom(const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); }

}  // namespace

class TestRoadChat : public RoadClients::Suite {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startServices()); }
    void cleanupTestCase() { stopServices(); }

    void chatMuteAndKick() {
        const QString teacherDir = clientDir("teacher");
        Client teacher("teacher", teacherDir);
        Client student("student", clientDir("student"));
        QVERIFY(teacher.start({"--account", "teacher", "--password", "teacher123", "--class", "501"}));
        QVERIFY(teacher.waitFor(InRoom, "the classroom"));
        QVERIFY(student.start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(student.waitFor(InRoom, "the classroom"));
        QVERIFY(
            teacher.waitFor([](const QJsonObject& s) { return s["members"].toObject().contains("10002"); },
                            "the student in the member list"));

        // Markup is text at the other end.
        student.send("say <b>bold</b> & <img src=x>");
        QVERIFY(teacher.waitFor(
            [](const QJsonObject& s) { return s["chat"].toString().contains("<b>bold</b> & <img src=x>"); },
            "the student's text as typed"));
        QCOMPARE(teacher.last()["pictures"].toInt(), 0);

        // A picture, uploaded by one and downloaded by the other.
        const QString picture = m_work->file("sent.png");
        QImage blue(64, 48, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(picture));
        student.send("picture " + picture.toUtf8());
        QVERIFY(teacher.waitFor([](const QJsonObject& s) { return s["pictures"].toInt() == 1; },
                                "the student's picture"));
        QVERIFY(student.waitFor([](const QJsonObject& s) { return s["pictures"].toInt() == 1; },
                                "its own picture"));

        // The room-wide mute locks the student; its own "7" after the teacher lifts it changes nothing.
        teacher.send("muteall");
        QVERIFY(student.waitFor(
            [](const QJsonObject& s) {
                return !s["inputEnabled"].toBool() &&
                       s["inputText"] == QString::fromUtf8("全体禁言,仅管理员可以发言！");
            },
            "the input locked by the room mute"));
        teacher.send("muteall");
        QVERIFY(student.waitFor([](const QJsonObject& s) { return s["inputEnabled"].toBool(); },
                                "the input free"));
        student.send("control 7");
        QVERIFY(teacher.logShows("room mute from 10002 ignored"));
        // The latest status: the one read last may predate the teacher's own lifting.
        QTRY_COMPARE(teacher.last()["muteAll"].toInt(), 0);

        // Mute through the service, then kick: grey lines at the teacher's, one tip and the main window at
        // the student's.
        teacher.send("mute 10002");
        QVERIFY(student.waitFor(
            [](const QJsonObject& s) {
                return !s["inputEnabled"].toBool() &&
                       s["inputText"] == QString::fromUtf8("您已被管理员禁言！");
            },
            "the input locked by the own mute"));
        QVERIFY(teacher.waitFor(
            [](const QJsonObject& s) {
                return s["members"].toObject()["10002"].toBool() &&
                       s["chat"].toString().contains(QString::fromUtf8("小明 被 王老师 禁言"));
            },
            "the row muted and the grey line"));
        teacher.send("kick 10002");
        QVERIFY(
            student.waitFor([](const QJsonObject& s) { return s["phase"] == "main"; }, "the main window"));
        QVERIFY(teacher.waitFor(
            [](const QJsonObject& s) {
                return !s["members"].toObject().contains("10002") &&
                       s["chat"].toString().contains(QString::fromUtf8("小明 被 王老师 踢出了聊天室"));
            },
            "the kicked student gone"));
        QTest::qWait(500);
        QCOMPARE(student.last()["tips"].toArray(), QJsonArray{QString::fromUtf8("您已被管理员踢出教室！")});

        // A student who comes in later finds the room muted, without a line about it.
        teacher.send("muteall");
        QVERIFY(teacher.waitFor([](const QJsonObject& s) { return s["muteAll"].toInt() == 1; },
                                "the room muted"));
        Client later("student2", clientDir("student2"));
        QVERIFY(later.start({"--account", "student2", "--password", "student123", "--class", "501"}));
        QVERIFY(later.waitFor(
            [](const QJsonObject& s) {
                return InRoom(s) && !s["inputEnabled"].toBool() && s["muteAll"].toInt() == 1 &&
                       s["members"].toObject().value("10003").toBool();
            },
            "the room found muted"));
        QVERIFY(!later.last()["chat"].toString().contains(QString::fromUtf8("教室 被 禁言")));

        QVERIFY(later.quit());
        QVERIFY(student.quit());
        QVERIFY(teacher.quit());
    }
};

QTEST_GUILESS_MAIN(TestRoadChat)
#include "test_road_chat.moc"
