#include <QTest>

#include "mediaplaces.h"

// What a member's connections hold on the media nodes, through connects, plays and their ends. Logins "A" and
// "B" are one member's, "C" another's.
class TestMediaPlaces : public QObject {
    Q_OBJECT

private slots:
    void placesComeAndGo_data() {
        // Steps, each "what login node [more]": "connect A 0 T n" connects n times at T ms (all must be
        // taken), "refuse A 0 T" is a connect that must not be; "start A 0 id", "refused A 0",
        // "end A 0 id", "disconnect A 0 id", "lost 0", "logout A".
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<qint64>("atMs");
        QTest::addColumn<int>("held");  // by the member of A and B at atMs
        QTest::newRow("sixteen, not one more") << QStringList{"connect A 0 0 16", "refuse A 0 0"} << 0LL << 16;
        QTest::newRow("over all their logins and nodes")
            << QStringList{"connect A 0 0 8", "connect B 1 0 8", "refuse B 0 0", "connect C 0 0 16"} << 0LL << 16;
        QTest::newRow("a refused play gives its place back at once")
            << QStringList{"connect A 0 0 16", "refused A 0", "connect A 0 0 1"} << 0LL << 16;
        QTest::newRow("a connect never heard of again counts for ten seconds")
            << QStringList{"connect A 0 0 16", "refuse A 0 9999"} << 10000LL << 0;
        QTest::newRow("a play counts until it ends, however long")
            << QStringList{"connect A 0 0 2", "start A 0 7", "start A 0 8", "end A 0 7"} << 600000LL << 1;
        QTest::newRow("another login's end frees nothing")
            << QStringList{"connect A 0 0 1", "start A 0 7", "end B 0 7", "end A 1 7"} << 0LL << 1;
        QTest::newRow("a disconnect frees its session, else a connect")
            << QStringList{"connect A 0 0 3", "start A 0 7", "disconnect A 0 7", "disconnect A 0 9"} << 0LL << 1;
        QTest::newRow("a node that goes away takes its places")
            << QStringList{"connect A 0 0 10", "start A 0 7", "connect A 1 0 6", "lost 0", "connect B 0 0 10"}
            << 0LL << 16;
        QTest::newRow("a login that ends takes its places")
            << QStringList{"connect A 0 0 10", "start A 0 7", "connect B 0 0 6", "logout A", "connect B 1 0 10"}
            << 0LL << 16;
    }
    void placesComeAndGo() {
        QFETCH(QStringList, steps);
        QFETCH(qint64, atMs);
        QFETCH(int, held);
        MediaPlaces places;
        const auto userOf = [](const QString& key) { return key == "C" ? QString("u2") : QString("u1"); };
        for (const QString& step : steps) {
            const QStringList word = step.split(' ');
            const QString& what = word[0];
            const QString key = word.value(1);
            const int node = word.value(2).toInt();
            if (what == "connect") {
                for (int i = 0; i < word[4].toInt(); ++i)
                    QVERIFY2(places.connect(key, userOf(key), node, word[3].toLongLong()), qPrintable(step));
            } else if (what == "refuse") {
                QVERIFY2(!places.connect(key, userOf(key), node, word[3].toLongLong()), qPrintable(step));
            } else if (what == "start") {
                places.started(key, userOf(key), node, word[3]);
            } else if (what == "refused") {
                places.refused(key, node);
            } else if (what == "end") {
                places.ended(key, node, word[3]);
            } else if (what == "disconnect") {
                places.disconnected(key, node, word[3]);
            } else if (what == "lost") {
                places.nodeLost(word[1].toInt());
            } else if (what == "logout") {
                places.loginEnded(key);
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
        }
        QCOMPARE(places.held("u1", atMs), held);
    }
};

QTEST_GUILESS_MAIN(TestMediaPlaces)
#include "test_mediaplaces.moc"
