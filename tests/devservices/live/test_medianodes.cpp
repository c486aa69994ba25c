// Which play node a login is given: spread over the nodes that answer and relay, never to one that does
// not answer or whose relay did not start. The nodes here are plain listening sockets: the choice only
// probes them.
#include <QtTest>

#include <QTcpServer>

#include <memory>

#include "medianodes.h"

namespace {
struct FakeNode {
    QTcpServer server;
    QString base;
    bool listen(quint16 port = 0) {
        if (!server.listen(QHostAddress::LocalHost, port)) return false;
        base = QString("rtmp://127.0.0.1:%1/live").arg(server.serverPort());
        return true;
    }
};
}  // namespace

class TestMediaNodes : public QObject {
    Q_OBJECT
    FakeNode m_origin, m_edgeA, m_edgeB;
    std::unique_ptr<MediaNodes> m_nodes;

private slots:
    void init() {
        for (FakeNode* node : {&m_origin, &m_edgeA, &m_edgeB}) {
            if (!node->server.isListening()) QVERIFY(node->listen(quint16(QUrl(node->base).port(0))));
        }
        m_nodes = std::make_unique<MediaNodes>();
        QString error;
        QVERIFY2(m_nodes->useExisting(m_origin.base, {m_edgeA.base, m_edgeB.base}, &error), qPrintable(error));
        QCOMPARE(m_nodes->ingest(), m_origin.base);
    }

    void badAddressesAreRefused_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("http") << "http://127.0.0.1:1935/live";
        QTest::newRow("no application") << "rtmp://127.0.0.1:1935";
        QTest::newRow("query") << "rtmp://127.0.0.1:1935/live?x=1";
        QTest::newRow("user") << "rtmp://a:b@127.0.0.1:1935/live";
    }
    void badAddressesAreRefused() {
        QFETCH(QString, address);
        MediaNodes nodes;
        QString error;
        QVERIFY(!nodes.useExisting(m_origin.base, {address}, &error));
        QVERIFY(error.contains(address));
    }

    // Logins asking at once are spread over the edges; the origin takes publishes only. What the nodes
    // report counts: a node with more players gets the next login only when the other has as many.
    void loginsAreSpreadOverThePlayNodes() {
        const QString first = m_nodes->pickPlay("release-501", "k1");
        const QString second = m_nodes->pickPlay("release-501", "k2");
        QCOMPARE(QSet<QString>({first, second}), QSet<QString>({m_edgeA.base, m_edgeB.base}));
        // Asking again is the same login: it does not count twice.
        QCOMPARE(m_nodes->pickPlay("release-501", "k1"), m_nodes->pickPlay("release-501", "k1"));

        const int a = m_nodes->nodeOf(-1, m_edgeA.base), b = m_nodes->nodeOf(-1, m_edgeB.base);
        QVERIFY(a > 0 && b > 0 && a != b);
        m_nodes->relayStarted(a, "release-501");
        m_nodes->relayStarted(b, "release-501");
        for (int i = 0; i < 3; ++i) m_nodes->playStarted(a, QString::number(i), "release-501", "x" + QString::number(i));
        QCOMPARE(m_nodes->pickPlay("release-501", "k3"), m_edgeB.base);
        m_nodes->playEnded(a, "0");
        m_nodes->playEnded(a, "1");
        m_nodes->playEnded(a, "2");
        QCOMPARE(m_nodes->players(a), 0);
    }

    // A node that stops answering is left out until it answers again.
    void aSilentNodeIsLeftOut() {
        const quint16 port = m_edgeA.server.serverPort();
        m_edgeA.server.close();
        QTRY_VERIFY_WITH_TIMEOUT(m_nodes->pickPlay("s", "k1") == m_edgeB.base &&
                                     m_nodes->pickPlay("s", "k2") == m_edgeB.base,
                                 10000);
        QVERIFY(m_edgeA.server.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(m_nodes->pickPlay("s", "k3") == m_edgeA.base, 10000);
    }

    // An edge that was given a player but whose relay of the stream never started is left out, though it
    // has fewer players; a relay that starts there later takes it back.
    void anEdgeWhoseRelayFailsIsLeftOut() {
        const int a = m_nodes->nodeOf(-1, m_edgeA.base), b = m_nodes->nodeOf(-1, m_edgeB.base);
        m_nodes->relayStarted(b, "s");
        m_nodes->playStarted(b, "1", "s", "x1");
        m_nodes->playStarted(b, "2", "s", "x2");
        m_nodes->playStarted(a, "1", "s", "x3");
        QTest::qWait(MediaNodes::kRelayStartMs + 500);
        QCOMPARE(m_nodes->pickPlay("s", "k1"), m_edgeB.base);
        m_nodes->relayStarted(a, "s");
        QCOMPARE(m_nodes->pickPlay("s", "k2"), m_edgeA.base);
    }
};

QTEST_GUILESS_MAIN(TestMediaNodes)
#include "test_medianodes.moc"
