/*
 * Checks how a stream's RTMP address is built from a base address, a stream name, a user and a
 * key, and which inputs yield an empty string instead. One table holds the cases and one short
 * test body runs once for each row, so a new case needs only a new row. No server or network is
 * involved, only string building.
 */
#include <QTest>

#include "livemediaurl.h"

class TestLiveMediaUrl : public QObject {
    Q_OBJECT
private slots:
    // Each row gives its values in the order the columns are added here, and the test body fetches
    // them by these names and as QString.
    void streamUrl_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString base = "rtmp://127.0.0.1:1935/live";
        // The uid and key pair goes in twice, once after the base and once after the stream name.
        QTest::newRow("plain") << base << "release-501"
                               << "10001"
                               << "ab12" << base + "?uid=10001&key=ab12/release-501?uid=10001&key=ab12";
        // The expected text equals the plain row's: a base ending in a slash must not give
        // "live/?uid=".
        QTest::newRow("base slash") << base + "/"
                                    << "release-501"
                                    << "10001"
                                    << "ab12" << base + "?uid=10001&key=ab12/release-501?uid=10001&key=ab12";
        QTest::newRow("onwheat") << base << "release-501-onwheat-10002"
                                 << "10002"
                                 << "k" << base + "?uid=10002&key=k/release-501-onwheat-10002?uid=10002&key=k";
        QTest::newRow("slash") << base << "a/b"
                               << "1"
                               << "k"
                               << "";
        // A "?" in the name would start the query early, leaving "b=1" in front of the uid.
        QTest::newRow("query") << base << "a?b=1"
                               << "1"
                               << "k"
                               << "";
        QTest::newRow("dots") << base << ".."
                              << "1"
                              << "k"
                              << "";
        QTest::newRow("space") << base << "a b"
                               << "1"
                               << "k"
                               << "";
        QTest::newRow("empty stream") << base << ""
                                      << "1"
                                      << "k"
                                      << "";
        // With the next row this pins the limit on the name: 128 characters pass, 129 do not.
        QTest::newRow("too long") << base << QString(129, 'a') << "1"
                                  << "k"
                                  << "";
        QTest::newRow("longest") << base << QString(128, 'a') << "1"
                                 << "k" << base + "?uid=1&key=k/" + QString(128, 'a') + "?uid=1&key=k";
        // Put in as it stands, this key would read "uid=1&key=k&uid=2", a second uid beside the
        // real one.
        QTest::newRow("key with amp") << base << "s"
                                      << "1"
                                      << "k&uid=2"
                                      << "";
        QTest::newRow("not rtmp") << "http://127.0.0.1/live"
                                  << "s"
                                  << "1"
                                  << "k"
                                  << "";
        // Appending to this base would give "live?x=1?uid=1&key=k", with two question marks.
        QTest::newRow("base with query") << base + "?x=1"
                                         << "s"
                                         << "1"
                                         << "k"
                                         << "";
    }
    void streamUrl() {
        QFETCH(QString, base);
        QFETCH(QString, stream);
        QFETCH(QString, user);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(livemedia::StreamUrl(base.toStdString(), stream.toStdString(),
                                                             user.toStdString(), key.toStdString())),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestLiveMediaUrl)
#include "test_livemediaurl.moc"
