#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "signalrelay.h"

// A sender whose signal carries two counts, as a network reply's progress does.
class Counter : public QObject {
    Q_OBJECT
signals:
    void counted(qint64 done, qint64 total);
};

class TestSignalRelay : public QObject {
    Q_OBJECT
private slots:
    // A socket's signals reach their functions, named as SIGNAL() names them.
    void socketSignalsByName() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QObject context;
        QTcpSocket socket;
        int connected = 0, disconnected = 0;
        QVERIFY(ConnectSignalByName(&socket, SIGNAL(connected()), &context, [&] { ++connected; }));
        QVERIFY(ConnectSignalByName(&socket, SIGNAL(disconnected()), &context, [&] { ++disconnected; }));
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QTRY_COMPARE(connected, 1);
        QTRY_VERIFY(server.hasPendingConnections());
        delete server.nextPendingConnection();
        QTRY_COMPARE(disconnected, 1);

        // An error with its argument dropped.
        QTcpSocket refused;
        const quint16 closed = server.serverPort();
        server.close();
        int errors = 0;
        QVERIFY(ConnectSignalByName(&refused, SIGNAL(errorOccurred(QAbstractSocket::SocketError)), &context,
                                    [&] { ++errors; }));
        refused.connectToHost(QHostAddress::LocalHost, closed);
        QTRY_COMPARE(errors, 1);
    }

    void countsArrive() {
        Counter sender;
        QObject context;
        QList<qint64> seen;
        QVERIFY(ConnectSignalByName(&sender, SIGNAL(counted(qint64, qint64)), &context,
                                    [&](qint64 done, qint64 total) { seen << done << total; }));
        emit sender.counted(3, 7);
        QCOMPARE(seen, (QList<qint64>{3, 7}));
    }

    // A signal the sender does not have, or one that does not fit the function, is refused and leaves
    // nothing behind.
    void unknownSignalsAreRefused() {
        Counter sender;
        QObject context;
        QVERIFY(!ConnectSignalByName(&sender, SIGNAL(finished()), &context, [] {}));
        QVERIFY(!ConnectSignalByName(&sender, SIGNAL(counted(QString)), &context, [](qint64, qint64) {}));
        QVERIFY(context.children().isEmpty());
    }

    // Nothing runs once the context is gone; the relay goes with the sender.
    void lifetimes() {
        Counter sender;
        int calls = 0;
        {
            QObject context;
            QVERIFY(ConnectSignalByName(&sender, SIGNAL(counted(qint64, qint64)), &context,
                                        [&](qint64, qint64) { ++calls; }));
        }
        emit sender.counted(1, 1);
        QCOMPARE(calls, 0);

        QObject context;
        auto* shortLived = new Counter;
        QVERIFY(ConnectSignalByName(shortLived, SIGNAL(counted(qint64, qint64)), &context,
                                    [](qint64, qint64) {}));
        QPointer<QObject> relay = context.children().value(0);
        QVERIFY(relay);
        delete shortLived;
        QTRY_VERIFY(!relay);
    }
};

QTEST_GUILESS_MAIN(TestSignalRelay)
#include "test_signalrelay.moc"
