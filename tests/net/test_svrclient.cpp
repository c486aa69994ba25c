// SvrClient against the local business server running on its own thread.
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Agreement.pb.h"
#include "businessconnection.h"
#include "businessserver.h"
#include "devserviceshost.h"
#include "log.h"
#include "receivable.h"
#include "serviceconfig.h"
#include "svrclient.h"
#include "systeminformation.h"
#include "tempworkdir.h"

namespace {
const char kSig[] = "5c0ffee1-2b3c-4d5e-8f90-a1b2c3d4";

// The handler as UserSelf will be: its signals reach a window through blocking queued connections, so
// a call on the GUI thread would hang the test.
class Recorder : public QObject, public Receivable {
    Q_OBJECT
public:
    void OnConnected() override {
        Note();
        emit connected();
    }
    void OnMessage(const google::protobuf::Message& message) override {
        Note();
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::shared_ptr<google::protobuf::Message> copy(message.New());
            copy->CopyFrom(message);
            messages.push_back(copy);
        }
        entered = true;
        emit received(QString::fromStdString(message.GetTypeName()));
    }
    void OnError(int code) override {
        Note();
        emit error(code);
    }

    std::shared_ptr<google::protobuf::Message> Message(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return i < messages.size() ? messages[i] : nullptr;
    }

    std::atomic<bool> calledOnGuiThread{false};
    std::atomic<bool> entered{false};

signals:
    void connected();
    void received(QString typeName);
    void error(int code);

private:
    void Note() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) calledOnGuiThread = true;
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<google::protobuf::Message>> messages;
};

// Stands for a window on the GUI thread.
class Window : public QObject {
    Q_OBJECT
public:
    int connected = 0;
    QStringList messages;
    QList<int> errors;

    void Attach(Recorder* recorder) {
        connect(
            recorder, &Recorder::connected, this, [this] { ++connected; }, Qt::BlockingQueuedConnection);
        connect(
            recorder, &Recorder::received, this, [this](QString t) { messages << t; },
            Qt::BlockingQueuedConnection);
        connect(
            recorder, &Recorder::error, this, [this](int code) { errors << code; },
            Qt::BlockingQueuedConnection);
    }
};

// A listener whose accept queue is full: further connects hang in the handshake (a listener that only
// never accepts would still complete it).
class StalledListener {
public:
    StalledListener() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 0) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        for (int i = 0; i < 16 && !stalled; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            m_fillers.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            pollfd p{fd, POLLOUT, 0};
            stalled = ::poll(&p, 1, 300) == 0;
        }
    }
    ~StalledListener() {
        for (int fd : m_fillers) ::close(fd);
        if (m_listen >= 0) ::close(m_listen);
    }
    quint16 port = 0;
    bool stalled = false;

private:
    int m_listen = -1;
    std::vector<int> m_fillers;
};

QString LogText() {
    LogFlush();
    QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
int LogCount(const QString& text) { return LogText().count(text); }

// Retries an action with side effects until it succeeds (QTRY_VERIFY evaluates its expression more than
// once).
bool Eventually(const std::function<bool()>& action, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!action()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

HeartBeatRequest Beat(qint64 user) {
    HeartBeatRequest beat;
    beat.add_classid(501);
    beat.set_userid(user);
    beat.set_dbkey(-1);
    return beat;
}
VerifyResponseMsgV2 Verify(int result) {
    VerifyResponseMsgV2 verify;
    verify.set_result(result);
    return verify;
}
}  // namespace

class TestSvrClient : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<DevServicesHost> m_host;
    BusinessServer* m_server = nullptr;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<SvrClient> m_client;

    void ConnectClient() {
        QVERIFY(m_client->AsyncConnect("127.0.0.1", m_server->port()));
        QTRY_COMPARE(m_window->connected, 1);
        QCOMPARE(m_client->GetState(), 1105);
        // The client counts as connected once its signature is written; the server reads it a moment later,
        // and has nothing to send on before that.
        QTRY_VERIFY(!m_server->connections().isEmpty() &&
                    m_server->connections().last().signature == QByteArray(kSig));
    }

private slots:
    void initTestCase() { QVERIFY(LogInit(LOG_DEBUG, 10, nullptr, nullptr)); }

    void init() {
        m_host = std::make_unique<DevServicesHost>();
        QString error;
        QVERIFY2(m_host->start(DevServicesHost::defaultSeed(), {"business"}, &error), qPrintable(error));
        m_server = qobject_cast<BusinessServer*>(m_host->service("business"));
        QVERIFY(m_server);
        m_recorder = std::make_unique<Recorder>();
        m_window = std::make_unique<Window>();
        m_window->Attach(m_recorder.get());
        m_client = std::make_unique<SvrClient>();
        m_client->SetHandler(m_recorder.get());
        m_client->SetSignature(kSig);
    }

    void cleanup() {
        m_client.reset();
        QVERIFY(!m_recorder->calledOnGuiThread);
        m_recorder.reset();
        m_window.reset();
        m_host.reset();
    }

    // The signature packet opens the connection, every frame both ways carries the signature, and the
    // log shows it only masked.
    void signatureFirstAndOnEveryFrame() {
        m_server->setHandler("HeartBeatRequest", [](BusinessServer& server, BusinessConnection& connection,
                                                    const google::protobuf::Message& message) {
            const auto& request = static_cast<const HeartBeatRequest&>(message);
            HeartBeatResponse response;
            response.set_userid(request.userid());
            ClassStatusMsg* status = response.add_classstatuslist();
            status->set_classid(request.classid(0));
            status->set_onlinenum(3);
            status->set_status(1);
            server.reply(connection, response);
        });
        ConnectClient();
        for (qint64 user : {10001, 10002, 10003}) QVERIFY(m_client->Send(Beat(user)));
        QTRY_COMPARE(m_window->messages.size(), 3);
        for (int i = 0; i < 3; ++i) {
            auto response = std::dynamic_pointer_cast<HeartBeatResponse>(m_recorder->Message(i));
            QVERIFY(response);
            QCOMPARE(response->userid(), 10001 + i);
            QCOMPARE(response->classstatuslist(0).onlinenum(), 3);
        }
        const auto connections = m_server->connections();
        QCOMPARE(connections.size(), 1);
        QCOMPARE(connections[0].signature, QByteArray(kSig));
        QVERIFY(connections[0].protocolError.isEmpty());
        const auto frames = m_server->receivedFrames();
        QCOMPARE(frames.size(), 3);
        for (const auto& frame : frames) {
            QVERIFY(frame.accepted);
            QCOMPARE(frame.signature, QByteArray(kSig));
            QCOMPARE(frame.typeName, QString("HeartBeatRequest"));
        }
        const QString log = LogText();
        QVERIFY(log.contains("Send Signature to Server - 5c0f****"));
        QVERIFY(!log.contains(kSig));
    }

    // A send before the signature packet is out fails (and restarts the attempt) instead of overtaking it.
    void sendDuringConnectDoesNotOvertakeSignature() {
        QVERIFY(m_client->AsyncConnect("127.0.0.1", m_server->port()));
        // Nearly always refused; on a loaded machine the connection may already be through, which is fine too.
        const bool sentEarly = m_client->Send(Beat(1));
        QTRY_VERIFY(m_window->connected >= 1 && m_client->GetState() == 1105);
        QVERIFY(Eventually([this] { return m_client->Send(Beat(2)); }));
        QTRY_COMPARE(m_server->receivedFrames().size(), sentEarly ? 2 : 1);
        for (const auto& frame : m_server->receivedFrames()) QVERIFY(frame.accepted);
        for (const auto& connection : m_server->connections()) QVERIFY(connection.protocolError.isEmpty());
        QVERIFY(m_window->errors.isEmpty());
    }

    void splitAndCoalescedFrames() {
        ConnectClient();
        HeartBeatResponse beat;
        beat.set_userid(7);
        VerifyResponseMsgV2 last = Verify(2);
        last.set_error_des(9);
        // Two frames in one write, then one frame in 3-byte pieces (its length field split too).
        m_server->sendRaw(m_server->frame(Verify(1)) + m_server->frame(beat));
        m_server->sendRaw(m_server->frame(last), 0, 3, 5);
        QTRY_COMPARE(m_window->messages,
                     QStringList({"VerifyResponseMsgV2", "HeartBeatResponse", "VerifyResponseMsgV2"}));
        auto third = std::dynamic_pointer_cast<VerifyResponseMsgV2>(m_recorder->Message(2));
        QVERIFY(third);
        QCOMPARE(third->error_des(), 9);
        QCOMPARE(m_window->connected, 1);
    }

    void badFrameThenGood_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("bad checksum") << int(BusinessServer::Corruption::BadChecksum);
        QTest::newRow("foreign signature") << int(BusinessServer::Corruption::ForeignSignature);
        QTest::newRow("nested required field missing")
            << int(BusinessServer::Corruption::MissingRequiredField);
        QTest::newRow("unknown name") << int(BusinessServer::Corruption::UnknownName);
    }
    // A dropped frame leaves the link up and the next frame is read.
    void badFrameThenGood() {
        QFETCH(int, kind);
        ConnectClient();
        m_server->sendCorrupt(BusinessServer::Corruption(kind));
        QVERIFY(m_server->sendMessage(Verify(1)));
        QTRY_COMPARE(m_window->messages, QStringList({"VerifyResponseMsgV2"}));
        QCOMPARE(m_window->connected, 1);
        QVERIFY(m_window->errors.isEmpty());
        QCOMPARE(m_client->GetState(), 1105);
        QCOMPARE(m_server->connections().size(), 1);
    }

    void lengthOutOfRange_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("huge") << int(BusinessServer::Corruption::HugeLength);
        QTest::newRow("zero") << int(BusinessServer::Corruption::ZeroLength);
    }
    // A length no frame can have is a receive failure: the client reconnects at once (it does not try to
    // read 2 GiB) and keeps its signature.
    void lengthOutOfRange() {
        QFETCH(int, kind);
        ConnectClient();
        const int before = LogCount("out of range, dropping the connection");
        m_server->sendCorrupt(BusinessServer::Corruption(kind));
        QTRY_COMPARE(m_window->connected, 2);
        QCOMPARE(LogCount("out of range, dropping the connection") - before, 1);
        // The client is connected once the packet is written; the server reads it a moment later.
        QTRY_COMPARE(m_server->connections().size(), 2);
        QTRY_COMPARE(m_server->connections().value(1).signature, QByteArray(kSig));
        QVERIFY(m_window->messages.isEmpty());
        QVERIFY(m_window->errors.isEmpty());
    }

    // Refused: the first attempt and five reconnects, then one report.
    void refusedPortSpendsBudgetThenReportsOnce() {
        const quint16 port = m_server->port();
        m_server->setRefuseConnections(true);
        const int before = LogCount("NetWork connect failed ,system errorcode = 10061");
        QVERIFY(m_client->AsyncConnect("127.0.0.1", port));
        QTRY_COMPARE(m_window->errors, QList<int>({1100}));
        QCOMPARE(m_client->GetState(), 1106);
        QTest::qWait(200);
        QCOMPARE(m_window->errors.size(), 1);
        QCOMPARE(LogCount("NetWork connect failed ,system errorcode = 10061") - before, 6);
        QCOMPARE(m_window->connected, 0);

        // Listening again: the next connect works and the budget starts afresh.
        m_server->setRefuseConnections(false);
        ConnectClient();
    }

    // Every attempt ends when its timer fires, also when a stale completion of an earlier attempt
    // (aborted by the second AsyncConnect) arrives in between.
    void connectThatNeverCompletes() {
        StalledListener stall;
        if (!stall.stalled) QSKIP("cannot fill the accept queue here");
        m_client->SetConnectTimeoutMs(100);
        const int before = LogCount("AsyncConnect was TimeOut to Connect Server.");
        QVERIFY(m_client->AsyncConnect("127.0.0.1", stall.port));
        QVERIFY(m_client->AsyncConnect("127.0.0.1", stall.port));
        QCOMPARE(m_client->GetState(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->errors, QList<int>({1101}), 20000);
        QCOMPARE(LogCount("AsyncConnect was TimeOut to Connect Server.") - before, 6);
        QCOMPARE(m_client->GetState(), 1106);
    }

    // The same with the real 3-second limit (about 18 s).
    void connectTimeoutRealTime() {
        StalledListener stall;
        if (!stall.stalled) QSKIP("cannot fill the accept queue here");
        QVERIFY(m_client->AsyncConnect("127.0.0.1", stall.port));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->errors, QList<int>({1101}), 40000);
    }

    // Closing during an attempt aborts it silently and cancels its timer.
    void closeDuringConnect() {
        StalledListener stall;
        if (!stall.stalled) QSKIP("cannot fill the accept queue here");
        m_client->SetConnectTimeoutMs(100);
        const int before = LogCount("AsyncConnect was TimeOut to Connect Server.");
        QVERIFY(m_client->AsyncConnect("127.0.0.1", stall.port));
        m_client->Close();
        QCOMPARE(m_client->GetState(), 1000);
        QTest::qWait(500);
        QVERIFY(m_window->errors.isEmpty());
        QCOMPARE(m_client->GetState(), 1000);
        QCOMPARE(LogCount("AsyncConnect was TimeOut to Connect Server.") - before, 0);
    }

    void serverCloseReconnectsWithSameSignature() {
        ConnectClient();
        m_server->closeConnections();
        QTRY_COMPARE(m_window->connected, 2);
        QVERIFY(m_client->Send(Beat(5)));
        QTRY_COMPARE(m_server->receivedFrames().size(), 1);
        const auto frame = m_server->receivedFrames()[0];
        QVERIFY(frame.accepted);
        QCOMPARE(frame.connection, m_server->connections().last().id);
        for (const auto& connection : m_server->connections())
            QCOMPARE(connection.signature, QByteArray(kSig));
        QVERIFY(m_window->errors.isEmpty());
    }

    // Closing the connection ourselves (a quit, a logout) ends the pending read without an error line; a
    // link the server drops still logs one.
    void readEndedLogLevel_data() {
        QTest::addColumn<bool>("serverCloses");
        QTest::addColumn<int>("errorLines");
        QTest::newRow("own close") << false << 0;
        QTest::newRow("server closes") << true << 1;
    }
    void readEndedLogLevel() {
        QFETCH(bool, serverCloses);
        QFETCH(int, errorLines);
        const QString errorLine = "| ERROR |  ReceiveMessageLengthCB is Error .";
        const QString closedLine = "ReceiveMessageLengthCB: read ended by closing the connection";
        ConnectClient();
        const int errors = LogCount(errorLine);
        const int closed = LogCount(closedLine);
        if (serverCloses) {
            m_server->closeConnections();
            QTRY_COMPARE(m_window->connected, 2);
        } else {
            m_client->Close();
            QTRY_COMPARE(LogCount(closedLine) - closed, 1);
        }
        QCOMPARE(LogCount(errorLine) - errors, errorLines);
        QVERIFY(m_window->errors.isEmpty());
    }

    // A server that accepts and drops at once spends the budget (a bare connect does not renew it) and
    // is reported once; the client does not keep reconnecting.
    void acceptAndDropEndsWithOneReport() {
        m_server->setDropOnAccept(true);
        QVERIFY(m_client->AsyncConnect("127.0.0.1", m_server->port()));
        QTRY_COMPARE(m_window->errors, QList<int>({1106}));
        const int connects = LogCount("system errorcode = 0");
        QTest::qWait(300);
        QCOMPARE(LogCount("system errorcode = 0"), connects);
        QCOMPARE(m_window->errors.size(), 1);
        QCOMPARE(m_client->GetState(), 1106);
    }

    // A received frame renews the budget: a link that works between drops is never given up.
    void budgetRenewedByFrames() {
        ConnectClient();
        for (int i = 1; i <= 8; ++i) {
            QTRY_COMPARE(m_window->connected, i);
            QVERIFY(Eventually([this, i] { return m_server->sendMessage(Verify(i)); }));
            QTRY_COMPARE(m_window->messages.size(), i);
            m_server->closeConnections();
        }
        QTRY_COMPARE(m_window->connected, 9);
        QVERIFY(m_window->errors.isEmpty());
    }

    // Failed sends on the GUI thread hand their failure to the io thread: reconnects and the final
    // report never run here (a blocking queued emit on this thread would hang).
    void failedSendsReportFromIoThread() {
        const quint16 port = m_server->port();
        m_server->setRefuseConnections(true);
        QVERIFY(m_client->AsyncConnect("127.0.0.1", port));
        QTRY_COMPARE(m_window->errors.size(), 1);
        for (int i = 0; i < 8; ++i) QVERIFY(!m_client->Send(Beat(i)));
        QTRY_VERIFY(m_window->errors.size() >= 2);
        for (int code : m_window->errors) QVERIFY(code == 1100 || code == 1106);
        QVERIFY(!m_recorder->calledOnGuiThread);
    }

    // Exit while the io thread is blocked in an emit to this thread: Shutdown delivers it and returns.
    void shutdownReleasesBlockedEmitter() {
        ConnectClient();
        QVERIFY(m_server->sendMessage(Verify(1)));
        for (int i = 0; i < 5000 && !m_recorder->entered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(m_recorder->entered);
        m_client->Shutdown();
        QCOMPARE(m_window->messages, QStringList({"VerifyResponseMsgV2"}));
        QVERIFY(!m_client->AsyncConnect("127.0.0.1", m_server->port()));
        QVERIFY(!m_client->Send(Beat(1)));
    }

    void connectArguments_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("emptyLine");
        QTest::newRow("empty address") << "" << 9000 << true;
        QTest::newRow("port 0") << "127.0.0.1" << 0 << true;
        QTest::newRow("port above 65535") << "127.0.0.1" << 70000 << true;
        QTest::newRow("host name") << "localhost" << 9000 << false;
    }
    void connectArguments() {
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, emptyLine);
        const int before = LogCount("SvrIp is Empty or SvrPort is zero！");
        QVERIFY(!m_client->AsyncConnect(address.toStdString(), port));
        QCOMPARE(LogCount("SvrIp is Empty or SvrPort is zero！") - before, emptyLine ? 1 : 0);
        QTest::qWait(50);
        QVERIFY(m_window->errors.isEmpty());
        QCOMPARE(m_window->connected, 0);
    }

    void configuredServer_data() {
        QTest::addColumn<QString>("settings");  // group systemSetting
        QTest::addColumn<QString>("service");   // group service
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("defaults from service.ini") << "Port=0\nAddr=\n"
                                                   << "BusinessHost=127.0.0.1\nBusinessPort=9123\n"
                                                   << true << "127.0.0.1" << 9123;
        QTest::newRow("protocol's port when none is given") << ""
                                                            << "BusinessHost=10.0.0.8\n"
                                                            << true << "10.0.0.8" << 9000;
        QTest::newRow("settings override") << "Port=7000\nAddr=10.1.2.3\n"
                                           << "BusinessHost=127.0.0.1\nBusinessPort=9123\n"
                                           << true << "10.1.2.3" << 7000;
        QTest::newRow("no address anywhere") << "Port=7000\n"
                                             << "" << false << "" << 0;
    }
    void configuredServer() {
        QFETCH(QString, settings);
        QFETCH(QString, service);
        QFETCH(bool, ok);
        QFETCH(QString, address);
        QFETCH(int, port);
        m_work.write("systemSetting.ini", ("[systemSetting]\n" + settings).toUtf8());
        m_work.write("service.ini", ("[service]\n" + service).toUtf8());
        SystemInformation::Instance()->Load();
        ServiceConfig::Instance().LoadFrom("service.ini");
        std::string gotAddress;
        int gotPort = 0;
        QCOMPARE(SvrClient::ConfiguredServer(&gotAddress, &gotPort), ok);
        if (!ok) return;
        QCOMPARE(QString::fromStdString(gotAddress), address);
        QCOMPARE(gotPort, port);
    }
};

QTEST_GUILESS_MAIN(TestSvrClient)
#include "test_svrclient.moc"
