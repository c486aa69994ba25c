#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <future>
#include <memory>

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connectionadmission.h"
#include "connectionpace.h"
#include "flood.h"
#include "httpendpoint.h"
#include "log.h"
#include "testlog.h"
#include "testuser.h"
#include "tokenbucket.h"

// What one connection of the services may take: requests at a rate with a burst, reading held back while it
// waits and none lost, a client that leaves its answers unread closed once they pass the bound, and an HTTP
// reply that is sent only as its client reads it. And how many connections one caller may hold at a door.
class TestConnectionPace : public QObject {
    Q_OBJECT

    QTcpServer m_server;
    ConnectionAdmission m_door{"test", "test: connection refused"};

    // A connection to the server, with the server's end admitted and paced; `resume` runs on the pace's word.
    struct Link {
        QTcpSocket client;
        QTcpSocket* served = nullptr;
        ConnectionPace* pace = nullptr;
    };
    std::unique_ptr<Link> connectPaced(std::function<void(Link&)> resume) {
        auto link = std::make_unique<Link>();
        link->client.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        if (!link->client.waitForConnected(5000) || !m_server.waitForNewConnection(5000)) return nullptr;
        link->served = m_server.nextPendingConnection();
        QByteArray caller;
        if (!m_door.admit(link->served, &caller)) return nullptr;
        Link* raw = link.get();
        link->pace = new ConnectionPace(link->served, m_door, caller, [raw, resume] { resume(*raw); });
        return link;
    }

private slots:
    void initTestCase() {
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
    }

    void aBucketsRate_data() {
        QTest::addColumn<QList<qint64>>("asks");  // the times of the requests
        QTest::addColumn<QList<bool>>("taken");
        QTest::addColumn<qint64>("lastWaitMs");  // of the last one refused
        QTest::addColumn<QList<double>>("weights");
        // Two a second, a burst of three.
        QTest::newRow("the burst at once")
            << QList<qint64>{0, 0, 0, 0} << QList<bool>{true, true, true, false} << qint64(500)
            << QList<double>();
        QTest::newRow("refilled at its rate")
            << QList<qint64>{0, 0, 0, 500, 500, 750} << QList<bool>{true, true, true, true, false, false}
            << qint64(250) << QList<double>();
        QTest::newRow("never past its burst")
            << QList<qint64>{0, 0, 0, 60000, 60000, 60000, 60000}
            << QList<bool>{true, true, true, true, true, true, false} << qint64(500) << QList<double>();
        // Weights past the first one's: 1 each where not given.
        QTest::newRow("a heavy request spends its weight")
            << QList<qint64>{0, 0, 0} << QList<bool>{true, true, false} << qint64(500) << QList<double>{2};
        QTest::newRow("one heavier than the burst waits for it whole and leaves a debt")
            << QList<qint64>{0, 0, 250, 2000, 3000} << QList<bool>{true, false, false, true, false}
            << qint64(500) << QList<double>{1, 5, 5, 5, 1};
    }
    void aBucketsRate() {
        QFETCH(QList<qint64>, asks);
        QFETCH(QList<bool>, taken);
        QFETCH(qint64, lastWaitMs);
        QFETCH(QList<double>, weights);
        TokenBucket bucket(2, 3);
        qint64 waitMs = -1;
        for (int i = 0; i < asks.size(); ++i)
            QCOMPARE(bucket.take(asks[i], &waitMs, weights.value(i, 1)), taken[i]);
        QCOMPARE(waitMs, lastWaitMs);
    }

    // One caller's requests go at its rate at the door, each weighing by its size, however many connections
    // it spreads them over and however often it comes back with new ones for a fresh burst: at most the
    // caller's burst and its rate for the time taken, where its connections alone would let through far
    // more.
    void aCallersRequestsStayWithinItsRate_data() {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("rounds");  // of new connections, each round's closed before the next
        QTest::addColumn<int>("bytes");   // of each request
        QTest::newRow("eight connections") << 8 << 1 << 8;
        QTest::newRow("eight connections, back four times") << 8 << 4 << 8;
        QTest::newRow("one connection, back sixteen times") << 1 << 16 << 8;
        QTest::newRow("four connections of large requests") << 4 << 1 << 64 * 1024;
    }
    void aCallersRequestsStayWithinItsRate() {
        QFETCH(int, connections);
        QFETCH(int, rounds);
        QFETCH(int, bytes);
        const double weight = ConnectionPace::weightOf(bytes);
        // Each connection's burst: together more than the caller's.
        const int requests = int(ConnectionPace::kBurst);
        double taken = 0;
        QElapsedTimer clock;
        clock.start();
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<Link>> links;
            std::vector<QByteArray> buffers(static_cast<size_t>(connections));
            for (int i = 0; i < connections; ++i) {
                QByteArray& buffer = buffers[size_t(i)];
                std::function<void(Link&)> read = [&buffer, &taken, weight](Link& link) {
                    for (;;) {
                        int start = 0, end;
                        while ((end = buffer.indexOf('\n', start)) >= 0 && link.pace->take(end + 1 - start)) {
                            start = end + 1;
                            taken += weight;
                        }
                        buffer.remove(0, start);
                        const QByteArray more = link.pace->read();
                        if (more.isEmpty()) return;
                        buffer += more;
                    }
                };
                links.push_back(connectPaced(read));
                QVERIFY(links.back());
                Link* link = links.back().get();
                connect(link->served, &QTcpSocket::readyRead, link->pace, [link, read] { read(*link); });
                link->client.write((QByteArray(bytes - 1, 'r') + '\n').repeated(requests));
            }
            // Liveness waits: until the round's first request is handled, then long enough for each
            // connection's burst (large ones take a while to come in).
            const double before = taken;
            QTRY_VERIFY_WITH_TIMEOUT(taken > before, 10000);
            (void)QTest::qWaitFor([&] { return taken - before >= connections * requests * weight; },
                                  int(100 * weight));
            for (const auto& link : links) delete link->served;
        }
        const double bound = ConnectionAdmission::kCallerBurst +
                             ConnectionAdmission::kCallerRequestsPerSecond * double(clock.elapsed()) / 1000 +
                             weight;
        QVERIFY2(taken > 0, "nothing was handled");
        QVERIFY2(taken <= bound, qPrintable(QString("%1 handled, at most %2").arg(taken).arg(bound)));
    }

    // Many requests at once: the pace lets its burst through, holds the rest back unread, and the door,
    // called again, handles every one of them in the end.
    void heldBackRequestsAreAllHandled() {
        int handled = 0;
        QByteArray buffer;
        std::function<void(Link&)> read = [&](Link& link) {
            for (;;) {
                int end;
                while ((end = buffer.indexOf('\n')) >= 0 && link.pace->take()) {
                    buffer.remove(0, end + 1);
                    ++handled;
                }
                const QByteArray more = link.pace->read();
                if (more.isEmpty()) return;
                buffer += more;
            }
        };
        auto link = connectPaced(read);
        QVERIFY(link);
        connect(link->served, &QTcpSocket::readyRead, this, [&] { read(*link); });
        const int requests = 3 * int(ConnectionPace::kBurst);
        link->client.write(QByteArray("request\n").repeated(requests));
        QVERIFY(link->client.waitForBytesWritten(5000));
        QTRY_VERIFY(handled >= int(ConnectionPace::kBurst));
        QVERIFY(handled < requests);
        QVERIFY(link->pace->waiting());
        QTRY_COMPARE_WITH_TIMEOUT(handled, requests, 30000);
        QVERIFY(link->served->state() == QAbstractSocket::ConnectedState);
    }

    // A client that reads none of what it is sent is closed once the unsent part passes the bound, with a
    // line; one that reads keeps its connection.
    void unreadOutputEndsTheConnection() {
        auto link = connectPaced([](Link&) {});
        QVERIFY(link);
        // Qt would read it all in for the client otherwise.
        link->client.setReadBufferSize(1);
        const int before = LogLineCount("its client does not read");
        const QByteArray chunk(256 * 1024, 'x');
        qint64 written = 0;
        // The kernel's buffers take some first: what passes the bound is what the services would hold.
        while (!link->pace->closing() && written < 64 * ConnectionPace::kMaxUnsentBytes) {
            link->pace->write(chunk);
            written += chunk.size();
            QTest::qWait(1);
        }
        QVERIFY(link->pace->closing());
        QTRY_COMPARE(link->served->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(LogLineCount("its client does not read"), before + 1);

        auto reader = connectPaced([](Link&) {});
        QVERIFY(reader);
        qint64 read = 0;
        for (int i = 0; i < 64; ++i) {
            reader->pace->write(chunk);
            while (reader->client.waitForReadyRead(1)) read += reader->client.readAll().size();
            QTest::qWait(1);
        }
        QVERIFY(!reader->pace->closing());
        QCOMPARE(reader->served->state(), QAbstractSocket::ConnectedState);
    }

    // A caller's new connections past its rate are refused as they are accepted, no socket made of them,
    // while another caller's go in: twice its ceiling at once, its ceiling a second after that.
    void newConnectionsPastACallersRate() {
        const int ceiling = ConnectionAdmission::kMaxPerCaller;
        ConnectionAdmission door("test", "test: connection refused");
        const auto let = [&](const QByteArray& caller, qint64 atMs) {
            int in = 0;
            for (int i = 0; i < 3 * ceiling; ++i) in += door.screen(caller, "a test caller", atMs);
            return in;
        };
        QCOMPARE(let("uid 1", 1000), 2 * ceiling);
        QVERIFY(door.screen("uid 2", "another test caller", 1000));
        QCOMPARE(let("uid 1", 2000), ceiling);

        // Over real sockets, the refused ones are reset at once.
        ConnectionAdmission::raiseOpenFileLimit();
        ConnectionAdmission real("test", "test: connection refused");
        std::unique_ptr<QTcpServer> server(real.server(nullptr));
        QVERIFY(ConnectionAdmission::listen(server.get(), QHostAddress::LocalHost, 0));
        std::vector<std::unique_ptr<QTcpSocket>> served;
        connect(server.get(), &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = server->nextPendingConnection()) served.emplace_back(socket);
        });
        // More than it lets in, however long the connects take.
        const int connects = 6 * ceiling;
        int reset = 0;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < connects; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            connect(clients.back().get(), &QTcpSocket::errorOccurred, this, [&reset] { ++reset; });
            clients.back()->connectToHost(QHostAddress::LocalHost, server->serverPort());
        }
        const auto made = [&] { return int(served.size()); };
        QTRY_VERIFY_WITH_TIMEOUT(made() + reset >= connects, 30000);
        QVERIFY2(made() >= 2 * ceiling && reset > 0,
                 qPrintable(QString("%1 let in, %2 reset").arg(made()).arg(reset)));
    }

    // A large HTTP reply goes as its client reads it. Clients that read none of theirs leave the door a
    // chunk of each to hold where the body is a stored file's; where it was made for the request, all of
    // it is theirs, and past the caller's bound its oldest replies are dropped, with a line. A client that
    // reads gets its reply whole either way.
    void unreadHttpRepliesAreBounded_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("idleKept");  // the older clients that read nothing keep their connections
        QTest::newRow("a stored file") << true << true;
        QTest::newRow("a reply made for the request") << false << false;
    }
    void unreadHttpRepliesAreBounded() {
        QFETCH(bool, stored);
        QFETCH(bool, idleKept);
        // Alone more than a caller may leave unread, whatever of it the kernel's buffers take.
        const QByteArray body(2 * HttpEndpoint::kCallerUnsentBytes, 'b');
        HttpEndpoint endpoint("test", 1024, [&](const HttpRequest&) {
            HttpReply reply{200, "application/octet-stream", body};
            reply.stored = stored;
            return reply;
        });
        QString error;
        QVERIFY2(endpoint.listen(0, &error), qPrintable(error));
        const QString line = "http: reply dropped, its caller leaves too much unread";
        const int lines = LogLineCount(line);
        QTcpSocket idle[3];
        QTcpSocket reader;
        auto ask = [&](QTcpSocket& client) {
            client.connectToHost(QHostAddress::LocalHost, endpoint.port());
            if (!client.waitForConnected(5000)) return false;
            client.write("GET /file HTTP/1.1\r\n\r\n");
            return client.waitForBytesWritten(5000);
        };
        // Whether the door still serves `client`'s connection (a client that reads nothing would not notice
        // its end).
        auto served = [&](const QTcpSocket& client) {
            for (const QTcpSocket* one : endpoint.findChildren<QTcpSocket*>())
                if (one->state() == QAbstractSocket::ConnectedState && one->peerPort() == client.localPort())
                    return true;
            return false;
        };
        for (int i = 0; i < 3; ++i) {
            // Qt would read it all in for the client otherwise.
            idle[i].setReadBufferSize(1);
            QVERIFY(ask(idle[i]));
            // Its reply has begun.
            QTRY_VERIFY_WITH_TIMEOUT(idle[i].bytesAvailable() > 0, 10000);
            // The oldest goes first, never the newest.
            QVERIFY(served(idle[i]));
            if (i > 0) QTRY_COMPARE(served(idle[i - 1]), idleKept);
        }
        QVERIFY(ask(reader));
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += reader.readAll()).size() > body.size(), 20000);
        QVERIFY(got.endsWith(body));
        QVERIFY(reader.waitForDisconnected(5000) || reader.state() == QAbstractSocket::UnconnectedState);

        // Each kept client's reply holds at most a chunk unsent, or the whole rest of its body, and the
        // kernel's send buffer holds a bounded part.
        const qint64 eachAtMost = stored ? HttpEndpoint::kReplyChunkBytes : body.size();
        int open = 0;
        for (const QTcpSocket* served : endpoint.findChildren<QTcpSocket*>()) {
            if (served->state() != QAbstractSocket::ConnectedState) continue;
            ++open;
            QVERIFY2(served->bytesToWrite() <= HttpEndpoint::kReplyChunkBytes,
                     qPrintable(QString("%1 bytes in its buffer").arg(served->bytesToWrite())));
            int queued = 0;
            QCOMPARE(::ioctl(int(served->socketDescriptor()), TIOCOUTQ, &queued), 0);
            QVERIFY2(queued <= 2 * HttpEndpoint::kSendBufferBytes,
                     qPrintable(QString("%1 bytes in the kernel's buffer").arg(queued)));
        }
        // The reader's reply dropped the last of them where they held too much.
        QCOMPARE(open, idleKept ? 3 : 0);
        QVERIFY2(endpoint.unsentBytes() <= open * eachAtMost,
                 qPrintable(QString("%1 bytes unsent").arg(endpoint.unsentBytes())));
        QCOMPARE(LogLineCount(line), lines + (idleKept ? 0 : 3));
    }

    // A burst of connections that comes while the door is busy (a media node's notices of the flood it is
    // ending, all at once) waits whole in the kernel's queue. Past Qt's queue of 50 their SYNs were dropped,
    // each sent again only a second later, and a node's places waited on them.
    void aBurstWaitsWholeForTheDoor() {
        QFile maximum("/proc/sys/net/core/somaxconn");
        QVERIFY(maximum.open(QIODevice::ReadOnly));
        constexpr int kBurst = 500;
        const int room = std::min(kBurst, maximum.readAll().trimmed().toInt());
        QTcpServer door;
        QVERIFY(ConnectionAdmission::listen(&door, QHostAddress::LocalHost, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(door.serverPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> burst;
        const auto closeAll = qScopeGuard([&] {
            for (int fd : burst) ::close(fd);
        });
        for (int i = 0; i < kBurst; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            burst.push_back(fd);
            QVERIFY(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS);
        }
        // The event loop does not run: nothing is accepted meanwhile.
        QElapsedTimer clock;
        clock.start();
        int waiting = 0;
        for (int fd : burst) {
            pollfd ready{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&ready, 1, int(std::max<qint64>(0, 3000 - clock.elapsed()))) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                ++waiting;
        }
        QVERIFY2(waiting >= room, qPrintable(QString("%1 of %2 connected").arg(waiting).arg(kBurst)));
    }

    // A door's full buffers shed the requests of the caller holding the most, not the largest one: many
    // mid-size partial bodies of one caller cannot push out another caller's larger upload. Here the upload
    // is this process's; the partial bodies, more than the door's buffers hold, another local user's.
    void aFullDoorShedsTheBiggestHolder() {
        const TestUser other = TestUser::second();
        if (!other.dropping)
            QSKIP("needs a second local user (run as root): one user's connections are all one caller");
        constexpr int kMiB = 1024 * 1024;
        // Its buffers hold 16 MiB: the upload and sixteen of the other's requests would not fit.
        HttpEndpoint endpoint("test", 4 * kMiB, [](const HttpRequest& request) {
            return HttpReply{200, "text/plain", QByteArray::number(request.body.size()), 0};
        });
        QString error;
        QVERIFY2(endpoint.listen(0, &error), qPrintable(error));
        const auto head = [](int length) {
            return "POST /upload HTTP/1.1\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        };
        const int uploadBytes = 3 * kMiB + 64 * 1024;
        QTcpSocket upload;
        upload.connectToHost(QHostAddress::LocalHost, endpoint.port());
        QVERIFY(upload.waitForConnected(5000));
        upload.write(head(uploadBytes) + QByteArray(3 * kMiB, 'u'));
        const auto queued = [](const QAbstractSocket* socket, unsigned long request) {
            int bytes = 0;
            return ::ioctl(int(socket->socketDescriptor()), request, &bytes) == 0 ? bytes : -1;
        };
        // Once the door has read in all it was sent: nothing left in the queues of its connections.
        const auto readIn = [&] {
            for (const QTcpSocket* served : endpoint.findChildren<QTcpSocket*>())
                if (served->state() == QAbstractSocket::ConnectedState &&
                    (served->bytesAvailable() > 0 || queued(served, FIONREAD) != 0))
                    return false;
            return upload.state() != QAbstractSocket::ConnectedState ||
                   (upload.bytesToWrite() == 0 && queued(&upload, TIOCOUTQ) == 0);
        };
        QTRY_VERIFY_WITH_TIMEOUT(readIn(), 10000);

        const int before = LogLineCount("the door's buffers are full");
        // The flood's child waits until the door has taken all it sent: this thread's event loop reads it.
        auto flooding = std::async(std::launch::async, [&] {
            return std::make_unique<Flood>(other, "127.0.0.2", endpoint.port(), 20,
                                           head(2 * kMiB) + QByteArray(kMiB, 'f'), true);
        });
        QTRY_VERIFY_WITH_TIMEOUT(flooding.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                                 30000);
        const std::unique_ptr<Flood> flood = flooding.get();
        QCOMPARE(flood->reached(), 20);
        QTRY_VERIFY_WITH_TIMEOUT(readIn(), 10000);

        upload.write(QByteArray(uploadBytes - 3 * kMiB, 'u'));
        QByteArray answer;
        const QByteArray body = "\r\n\r\n" + QByteArray::number(uploadBytes);
        // A liveness wait: what came is checked below.
        (void)QTest::qWaitFor(
            [&] {
                answer += upload.readAll();
                return answer.endsWith(body) || upload.state() != QAbstractSocket::ConnectedState;
            },
            10000);
        answer += upload.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200 ") && answer.endsWith(body),
                 qPrintable("the upload was answered \"" + answer + "\", " + upload.errorString()));
        const QStringList dropped = LogLinesWith("the door's buffers are full").mid(before);
        QVERIFY(!dropped.isEmpty());
        QVERIFY2(dropped.filter("from 127.0.0.2,").size() == dropped.size(), qPrintable(dropped.join('\n')));
    }

    // A door full of its own nodes' notices closes none of them for a newcomer of theirs, and takes them
    // all as the others end.
    void aFullDoorWaitsForItsOwnNodes() {
        rlimit files{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
        const auto restore = qScopeGuard([files] { ::setrlimit(RLIMIT_NOFILE, &files); });
        rlimit few = files;
        few.rlim_cur = 300;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &few) == 0);
        const int total = ConnectionAdmission::processCaps().perDoor;
        QTcpServer server;
        ConnectionAdmission door("test", "test: connection refused");
        door.exemptFromCallerCap(ConnectionAdmission::ownUserKey());
        door.watch(&server);
        QVERIFY(ConnectionAdmission::listen(&server, QHostAddress::LocalHost, 0));
        std::vector<QTcpSocket*> served;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                if (door.admit(socket)) served.push_back(socket);
        });
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 3 * total; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
        }
        QTRY_VERIFY(int(served.size()) > total);
        // What the door would close, it closes from the event loop.
        QTest::qWait(100);
        const auto closed = [&] {
            return std::count_if(served.begin(), served.end(), [](QTcpSocket* socket) {
                return socket->state() != QAbstractSocket::ConnectedState;
            });
        };
        QCOMPARE(closed(), 0);
        // They end one by one, as answered notices do.
        for (size_t answered = 0; answered < size_t(3 * total); ++answered) {
            QTRY_VERIFY(served.size() > answered);
            QCOMPARE(served[answered]->state(), QAbstractSocket::ConnectedState);
            delete served[answered];
        }
    }

    // One local caller past its ceiling: its oldest connections are closed for the newcomers, the rest kept.
    // A raised ceiling (a bench's, a class behind one address) lets them all stay, and so does a door that
    // exempts this caller (the services' own user at their nodes' notify door); exempting another does not.
    void aCallerPastItsCeiling_data() {
        QTest::addColumn<int>("ceiling");
        QTest::addColumn<QByteArray>("exempt");  // the door's exempt caller, "own" for this process's user
        QTest::addColumn<int>("closed");         // the oldest ones, of 300
        QTest::newRow("the default") << int(ConnectionAdmission::kMaxPerCaller) << QByteArray() << 300 - 256;
        QTest::newRow("lowered") << 100 << QByteArray() << 200;
        QTest::newRow("raised") << 400 << QByteArray() << 0;
        QTest::newRow("this caller exempt") << 100 << QByteArray("own") << 0;
        QTest::newRow("another caller exempt") << 100 << QByteArray("uid 4000000") << 200;
    }
    void aCallerPastItsCeiling() {
        QFETCH(int, ceiling);
        QFETCH(QByteArray, exempt);
        QFETCH(int, closed);
        ConnectionAdmission::setCallerCeiling(ceiling);
        auto restore =
            qScopeGuard([] { ConnectionAdmission::setCallerCeiling(ConnectionAdmission::kMaxPerCaller); });
        ConnectionAdmission::raiseOpenFileLimit();
        if (ConnectionAdmission::processCaps().perAddress < ceiling)
            QSKIP("too few open files for the ceiling");
        ConnectionAdmission door("test", "test: connection refused");
        if (!exempt.isEmpty()) door.exemptFromCallerCap(exempt == "own" ? ConnectionAdmission::ownUserKey() : exempt);
        std::vector<std::unique_ptr<QTcpSocket>> clients, served;
        for (int i = 0; i < 300; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
            QVERIFY(clients.back()->waitForConnected(5000) && m_server.waitForNewConnection(5000));
            served.emplace_back(m_server.nextPendingConnection());
            QVERIFY(door.admit(served.back().get()));
        }
        const auto open = [&] {
            QString states;
            for (const auto& socket : served)
                states += socket->state() == QAbstractSocket::ConnectedState ? '+' : '-';
            return states;
        };
        QTRY_COMPARE(open(), QString(closed, '-') + QString(300 - closed, '+'));
    }
};

QTEST_GUILESS_MAIN(TestConnectionPace)
#include "test_connectionpace.moc"
