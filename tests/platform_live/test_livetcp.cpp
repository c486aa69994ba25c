/*
 * Checks that connecting over TCP walks a list of addresses until one answers, and that failure
 * comes back as -1 with a message naming the target. A QTcpServer on one loopback address takes a
 * free port, and the same port on other loopback addresses is expected to refuse. The address
 * lists are built by hand; just the last test goes through a name lookup.
 */
#include <QTest>

#include <QTcpServer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <vector>

#include "livetcp.h"

namespace {
// An address list as getaddrinfo gives one, for 127.x.y.z addresses on one port.
struct Addresses {
    std::vector<sockaddr_in> ends;
    std::vector<addrinfo> list;
    // Both vectors get their full size up front, because ai_addr and ai_next point into them and
    // growth would move the elements. A copied object would still point into its source's storage.
    Addresses(const std::vector<const char*>& hosts, quint16 port) : ends(hosts.size()), list(hosts.size()) {
        for (size_t i = 0; i < hosts.size(); ++i) {
            ends[i].sin_family = AF_INET;
            ends[i].sin_port = htons(port);
            inet_pton(AF_INET, hosts[i], &ends[i].sin_addr);
            list[i].ai_family = AF_INET;
            list[i].ai_socktype = SOCK_STREAM;
            list[i].ai_addr = reinterpret_cast<sockaddr*>(&ends[i]);
            list[i].ai_addrlen = sizeof(sockaddr_in);
            list[i].ai_next = i + 1 < hosts.size() ? &list[i + 1] : nullptr;
        }
    }
};
}  // namespace

class TestLiveTcp : public QObject {
    Q_OBJECT
private slots:
    // A media node's name may resolve to several addresses, of which the first need not answer.
    void eachAddressIsTried() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress("127.0.0.2")));
        const Addresses addresses({"127.0.0.1", "127.0.0.2"}, server.serverPort());  // the first refuses
        std::string error;
        // The server needs no event loop for this: the kernel completes the handshake into the
        // listen backlog.
        const int fd = ConnectTcpAny(addresses.list.data(), "node", 5000, &error);
        QVERIFY2(fd >= 0, error.c_str());
        close(fd);
        QVERIFY(server.waitForNewConnection(5000));
    }

    void noAddressAnswers() {
        QTcpServer server;  // holds a port nobody listens on at 127.0.0.1 or .3
        QVERIFY(server.listen(QHostAddress("127.0.0.2")));
        const Addresses addresses({"127.0.0.1", "127.0.0.3"}, server.serverPort());
        std::string error;
        QCOMPARE(ConnectTcpAny(addresses.list.data(), "node:1", 5000, &error), -1);
        // find() == 0 asks for a prefix, which leaves the system's reason in the brackets open.
        QVERIFY2(error.find("cannot connect to node:1 (") == 0, error.c_str());
    }

    void unresolvableName() {
        std::string error;
        QCOMPARE(ConnectTcp("no-such-host.invalid", 1935, 1000, &error), -1);
        QVERIFY2(error.find("cannot resolve no-such-host.invalid:1935") == 0, error.c_str());
    }
};

QTEST_GUILESS_MAIN(TestLiveTcp)
#include "test_livetcp.moc"
