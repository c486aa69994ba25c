// A class through an outage of the services (stopped and started again on the same configuration folder,
// as an operator restarts them), with two students in the class's chat room:
// - away 20 s and 60 s: while away each client shows its chat room lost (the input says chat is
//   reconnecting and sends nothing); once the services are ready, chat goes both ways again by itself (the
//   IM login is tried as soon as the IM service answers, not at its next scheduled try: the times from
//   ready are printed);
// - away longer than the services keep sign-ins: the client says so in one line and is back at the login
//   window with its account, from where it signs in and enters again;
// - another program on the business port when the services come back: the services move, the client's link
//   to that program goes unanswered and is made again to the address of the new service.ini.
#include <QTest>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {
const QString kReconnecting = QString::fromUtf8("聊天重连中");

bool InRoom(const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); }

// Lost, and shown so: the input locked with the reconnecting text, nothing to send with.
bool ShownLost(const QJsonObject& s) {
    return !s["room"].toBool() && s["roomLost"].toBool() && !s["inputEnabled"].toBool() &&
           !s["sendEnabled"].toBool() && s["inputText"].toString().contains(kReconnecting);
}

bool Says(const QJsonObject& s, const QString& line) { return s["chat"].toString().contains(line); }

enum class Forget { SignIns, BusinessSessions };

// Sign-ins the services no longer know after a restart: the kept state's sign-ins made older than the
// services keep them, as an outage that long leaves them, or only the business server's sessions gone.
bool ForgetKept(const QString& configDir, Forget what) {
    QFile file(configDir + "/state/kelvora-services.kept");
    if (!file.open(QIODevice::ReadWrite)) return false;
    QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject state = all["state"].toObject();
    if (!state.contains("keptAt")) return false;
    if (what == Forget::SignIns) {
        state["keptAt"] = QString::number(QDateTime::currentMSecsSinceEpoch() - 10 * 60 * 1000);
    } else {
        QJsonObject business = state["business"].toObject();
        if (business["sessions"].toObject().isEmpty()) return false;
        business["sessions"] = QJsonObject();
        state["business"] = business;
    }
    all["state"] = state;
    // In place: the file keeps its owner and mode.
    const QByteArray bytes = QJsonDocument(all).toJson(QJsonDocument::Compact);
    return file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size();
}
}  // namespace

Q_DECLARE_METATYPE(Forget)

class TestRoadOutage : public QObject {
    Q_OBJECT

    struct Class {
        TempWorkDir work;
        ServicesProcess services;
        std::unique_ptr<ScriptedClientProcess> a;
        std::unique_ptr<ScriptedClientProcess> b;
        QString dir() { return work.file("services"); }
    };

    // The services and two students in the chat room of class 501 (`withB`: the second one too).
    bool open(Class& c, bool withB = true) {
        if (!c.services.start(KV_SERVICES, c.dir())) return false;
        c.a.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "student A",
                                            c.services.clientDir(c.work.file("a"))));
        if (!c.a->start({"--account", "student", "--password", "student123", "--class", "501"})) return false;
        if (withB) {
            c.b.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "student B",
                                                c.services.clientDir(c.work.file("b"))));
            if (!c.b->start({"--account", "student2", "--password", "student123", "--class", "501"}))
                return false;
        }
        return c.a->waitFor(InRoom, "the chat room") && (!withB || c.b->waitFor(InRoom, "the chat room"));
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QFAIL("no DISPLAY (run the suite under xvfb-run)");
    }

    void chatComesBackOnceTheServicesAreReady_data() {
        QTest::addColumn<int>("awayMs");
        QTest::newRow("away 20 s") << 20000;
        QTest::newRow("away 60 s") << 60000;
    }
    void chatComesBackOnceTheServicesAreReady() {
        QFETCH(int, awayMs);
        Class c;
        QVERIFY(open(c));
        const QList<ScriptedClientProcess*> both{c.a.get(), c.b.get()};

        QElapsedTimer outage;
        outage.start();
        c.services.stop();
        for (ScriptedClientProcess* client : both) QVERIFY(client->waitFor(ShownLost, "the room shown lost"));
        // Shown lost for as long as the services are away.
        QTest::qWait(qMax(0, awayMs - int(outage.elapsed())));
        for (ScriptedClientProcess* client : both)
            QVERIFY2(ShownLost(client->last()), client->last()["inputText"].toString().toUtf8());
        QVERIFY(c.services.start(KV_SERVICES, c.dir()));
        QElapsedTimer ready;
        ready.start();

        QStringList backIn;
        for (ScriptedClientProcess* client : both) {
            QVERIFY(client->waitFor(InRoom, "the chat room again"));
            backIn << QString::number(ready.elapsed());
            const QJsonObject last = client->last();
            QVERIFY(!last["roomLost"].toBool() && last["inputEnabled"].toBool() &&
                    last["sendEnabled"].toBool());
            QVERIFY(!last["inputText"].toString().contains(kReconnecting));
        }
        const QString fromA = QString("a-after-%1").arg(awayMs);
        const QString fromB = QString("b-after-%1").arg(awayMs);
        c.a->send("say " + fromA.toUtf8());
        c.b->send("say " + fromB.toUtf8());
        QStringList both_ways;
        for (ScriptedClientProcess* client : both) {
            QVERIFY(client->waitFor([&](const QJsonObject& s) { return Says(s, fromA) && Says(s, fromB); },
                                    "both lines"));
            both_ways << QString::number(ready.elapsed());
        }
        qInfo(
            "%s: back in the chat room (A, B) %s ms after the services were ready, both lines at A, B by %s "
            "ms",
            QTest::currentDataTag(), qPrintable(backIn.join(", ")), qPrintable(both_ways.join(", ")));
        for (ScriptedClientProcess* client : both) {
            const QJsonObject last = client->last();
            QCOMPARE(last["chat"].toString().count(fromA), 1);
            QCOMPARE(last["chat"].toString().count(fromB), 1);
            QVERIFY2(!last["chat"].toString().contains(QString::fromUtf8("未发送")),
                     qPrintable(last["chat"].toString()));
            QVERIFY2(last["tips"].toArray().isEmpty(), QJsonDocument(last).toJson());
        }
        // The IM relogins the outage refused are no error of the client's.
        for (ScriptedClientProcess* client : both)
            for (const QString& line : client->logLines("ERROR"))
                QVERIFY2(!line.contains("Relogin"), qPrintable(line));
    }

    // The services come back without the sign-ins they kept, or the business server without its sessions
    // (the IM login taken again): the client says so and is at the login window with its account in the
    // box; signing in again takes it back into the class.
    void aSignInTheServicesForgotLeadsBackToTheLoginWindow_data() {
        QTest::addColumn<Forget>("forget");
        QTest::addColumn<QString>("refusedBy");
        QTest::newRow("sign-ins") << Forget::SignIns << "the IM service refused";
        QTest::newRow("business sessions") << Forget::BusinessSessions << "the business server refused";
    }
    void aSignInTheServicesForgotLeadsBackToTheLoginWindow() {
        QFETCH(Forget, forget);
        QFETCH(QString, refusedBy);
        Class c;
        QVERIFY(open(c, false));
        c.services.stop();
        QVERIFY(c.a->waitFor(ShownLost, "the room shown lost"));
        QVERIFY(ForgetKept(c.dir(), forget));
        QVERIFY(c.services.start(KV_SERVICES, c.dir()));
        QVERIFY(c.a->waitFor([](const QJsonObject& s) { return s["phase"] == "login"; }, "the login window"));
        const QJsonObject back = c.a->last();
        QVERIFY2(back["loginError"].toString().contains(QString::fromUtf8("登录已失效")),
                 QJsonDocument(back).toJson());
        QCOMPARE(back["loginAccount"].toString(), QString("student"));
        QVERIFY2(back["tips"].toArray().isEmpty(), QJsonDocument(back).toJson());
        QVERIFY(c.a->logShows(refusedBy));

        c.a->send("signin");
        QVERIFY(c.a->waitFor(InRoom, "the chat room after signing in again"));
    }

    // While the services are away another program takes their business port; they start on another one and
    // write it into service.ini, which the client is given. The client's link to that program goes unanswered
    // and is made again to the new address, where the business server answers: no tip.
    void theBusinessLinkMovesAwayFromAnotherProgram() {
        Class c;
        QVERIFY(open(c, false));
        const QString clientIni = c.work.file("a") + "/service.ini";
        const int oldPort = c.services.serviceValue("BusinessPort").toInt();
        QVERIFY(oldPort > 0);
        c.services.stop();

        QTcpServer other;
        QList<QTcpSocket*> taken;
        int closed = 0;
        connect(&other, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = other.nextPendingConnection()) {
                taken << socket;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
                connect(socket, &QTcpSocket::disconnected, this, [&closed] { ++closed; });
            }
        });
        QVERIFY(other.listen(QHostAddress::LocalHost, quint16(oldPort)));
        QVERIFY(c.services.start(KV_SERVICES, c.dir()));
        const int newPort = c.services.serviceValue("BusinessPort").toInt();
        QVERIFY(newPort > 0 && newPort != oldPort);
        QVERIFY(ServicesLogs(c.dir() + "/Log").contains("the business port of the last run"));
        // The client's link finds the other program first.
        QVERIFY(QTest::qWaitFor([&] { return !taken.isEmpty(); }, 60000));
        // As the services' log line asks: the running client gets the new service.ini.
        c.services.clientDir(c.work.file("a"));
        QVERIFY(QFile::exists(clientIni));

        QVERIFY(c.a->waitFor([](const QJsonObject& s) { return s["heartbeatMissed"].toInt() >= 3; },
                             "heartbeats unanswered"));
        QVERIFY(c.a->waitFor([](const QJsonObject& s) { return s["heartbeatMissed"].toInt() == 0; },
                             "heartbeats answered again", 90000));
        QVERIFY(QTest::qWaitFor([&] { return closed > 0; }, 10000));
        QVERIFY(c.a->logShows(QString("business link unanswered: made again to 127.0.0.1:%1").arg(newPort)));
        const QJsonObject last = c.a->last();
        QCOMPARE(last["phase"].toString(), QString("class"));
        QVERIFY2(last["tips"].toArray().isEmpty(), QJsonDocument(last).toJson());
        qDeleteAll(taken);
    }
};

QTEST_GUILESS_MAIN(TestRoadOutage)
#include "test_road_outage.moc"
