// Friends and one-to-one chat with two scripted clients against kelvora-services in its own process: A
// (student) finds B (student2) and asks with a text; B's box lists it and B agrees; both friend lists
// follow and A's box shows the answer; they chat both ways (text, emoticon, markup as text, a picture);
// B's tray opens A's message, then the request; B, offline when A writes, finds the message waiting after
// its next login.
#include <QTest>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {

class Client : public ScriptedClientProcess {
public:
    Client(const QString& name, const QString& dir) : ScriptedClientProcess(KV_SCRIPTED_CLIENT, name, dir) {}
    bool signIn(const QString& account) {
        return start({"--account", account, "--password", account == "teacher" ? "teacher123" : "student123",
                      "--class", "0"}) &&
               waitFor([](const QJsonObject& s) { return s["phase"] == "main"; }, "the main window");
    }
};

QJsonObject Chat(const QJsonObject& s) { return s["im"].toObject(); }
bool Has(const QJsonValue& list, const QString& accid) { return list.toArray().contains(accid); }
QJsonObject ChatWith(const QJsonObject& s, const QString& accid) {
    return Chat(s)["chats"].toObject()[accid].toObject();
}
QJsonObject BoxRowFrom(const QJsonObject& s, const QString& accid) {
    for (const QJsonValue& row : Chat(s)["box"].toArray())
        if (row.toObject()["from"] == accid) return row.toObject();
    return QJsonObject();
}

}  // namespace

class TestChatE2e : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;

private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services")));
    }
    void cleanupTestCase() { m_services.stop(); }

    void friendsAndChat() {
        Client a("A", m_services.clientDir(m_work->file("a")));
        const QString bDir = m_services.clientDir(m_work->file("b"));
        std::unique_ptr<Client> b(new Client("B", bDir));
        QVERIFY(a.signIn("student"));
        QVERIFY(b->signIn("student2"));
        // B is online before A asks, so the request comes at once and waits in B's tray; one asked before
        // B's login would only be listed in the box at login.
        QVERIFY(b->waitFor([](const QJsonObject& s) { return Chat(s)["online"].toBool(); }, "its IM login"));
        QVERIFY(
            a.waitFor([](const QJsonObject& s) { return Has(Chat(s)["friends"], "10001"); }, "its friend"));

        // A finds B and asks.
        a.send("find 10003");
        QVERIFY(a.waitFor([](const QJsonObject& s) { return Chat(s)["found"] == "10003"; }, "B found"));
        a.send("request 我是小明，加个好友");
        QVERIFY(b->waitFor(
            [](const QJsonObject& s) {
                const QJsonObject row = BoxRowFrom(s, "10002");
                return row["open"].toBool() &&
                       row["info"].toString().endsWith(QStringLiteral("请求添加你为好友")) &&
                       row["nick"] == QStringLiteral("小明") && Chat(s)["requestWaiting"].toBool() &&
                       Chat(s)["blinking"].toBool();
            },
            "A's request in the box"));
        b->send("agree");
        QVERIFY(b->waitFor(
            [](const QJsonObject& s) {
                return BoxRowFrom(s, "10002")["button"] == QStringLiteral("已同意") &&
                       Has(Chat(s)["friends"], "10002");
            },
            "A as a friend"));
        QVERIFY(a.waitFor(
            [](const QJsonObject& s) {
                return Has(Chat(s)["friends"], "10003") &&
                       BoxRowFrom(s, "10003")["info"].toString().endsWith(QStringLiteral("同意添加你为好友"));
            },
            "B as a friend, and its answer in the box"));

        // A writes: markup stays text, the emoticon shows as its picture. B's tray holds it until clicked;
        // the first click opens the chat, the second the request, and the blinking ends with what waits.
        a.send("chat 10003");
        a.send("tell 10003 <b>hi</b> [大笑]");
        QVERIFY(b->waitFor(
            [](const QJsonObject& s) {
                return Has(Chat(s)["waiting"], "10002") && Chat(s)["blinking"].toBool() &&
                       Chat(s)["sessions"].toArray().first() == "10002";
            },
            "A's message waiting"));
        b->send("trayclick");
        QVERIFY(b->waitFor(
            [](const QJsonObject& s) {
                const QJsonObject chat = ChatWith(s, "10002");
                return chat["text"].toString().contains("<b>hi</b>") && chat["pictures"].toInt() >= 1 &&
                       Chat(s)["waiting"].toArray().isEmpty() && Chat(s)["requestWaiting"].toBool() &&
                       Chat(s)["blinking"].toBool();
            },
            "A's message in the chat window, the request still waiting"));
        b->send("trayclick");
        QVERIFY(b->waitFor(
            [](const QJsonObject& s) {
                return Chat(s)["boxShown"].toBool() && !Chat(s)["requestWaiting"].toBool() &&
                       !Chat(s)["blinking"].toBool();
            },
            "the request box, the tray no longer blinking"));

        // B answers with text and an emoticon; A's window shows both.
        b->send("tell 10002 收到");
        b->send("tellface 10002 [OK]");
        QVERIFY(a.waitFor(
            [](const QJsonObject& s) {
                const QJsonObject chat = ChatWith(s, "10003");
                return chat["text"].toString().contains(QStringLiteral("收到")) &&
                       chat["pictures"].toInt() >= 2;
            },
            "B's answer"));

        // A picture from A reaches B's window through the file store.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString file = m_work->file("a/picture.png");
        QVERIFY(picture.save(file));
        const int before = ChatWith(b->last(), "10002")["pictures"].toInt();
        a.send("tellpicture 10003 " + file.toUtf8());
        QVERIFY(b->waitFor(
            [before](const QJsonObject& s) { return ChatWith(s, "10002")["pictures"].toInt() > before; },
            "A's picture"));

        // B goes offline; A writes; B sees it after its next login.
        QVERIFY(b->quit());
        b.reset();
        a.send("tell 10003 while you were away");
        QTest::qWait(500);
        b.reset(new Client("B", bDir));
        QVERIFY(b->signIn("student2"));
        QVERIFY(b->waitFor([](const QJsonObject& s) { return Has(Chat(s)["waiting"], "10002"); },
                           "the message held for B"));
        b->send("trayclick");
        QVERIFY(b->waitFor(
            [](const QJsonObject& s) {
                return ChatWith(s, "10002")["text"].toString().contains("while you were away");
            },
            "the held message in A's chat"));
        QVERIFY(b->quit());
        QVERIFY(a.quit());
    }
};

QTEST_GUILESS_MAIN(TestChatE2e)
#include "test_chat_e2e.moc"
