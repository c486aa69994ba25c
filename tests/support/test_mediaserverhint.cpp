// A suite whose media server did not start names the cause nginx gave: a port another program holds is not
// a missing nginx.
#include <QTest>

#include "mediaserverhint.h"
#include "stderrcopy.h"

class TestMediaServerHint : public QObject {
    Q_OBJECT
private slots:
    void hintNamesTheCause_data() {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("hint");
        const QString bind =
            "2026/12/17 18:00:00 [emerg] 7#0: bind() to 127.0.0.1:40000 failed (98: Address "
            "already in use)";
        QTest::newRow("nginx's log, port taken")
            << bind + "\n" + bind + "\n2026/12/17 18:00:02 [emerg] 7#0: still could not bind()\n"
            << "the server did not start: its port is taken by another program: " + bind;
        QTest::newRow("the services' reason, port taken")
            << "nginx ended at start: 2026/12/17 18:00:02 [emerg] 7#0: still could not bind()"
            << "the server did not start: its port is taken by another program: nginx ended at start: "
               "2026/12/17 18:00:02 [emerg] 7#0: still could not bind()";
        QTest::newRow("nginx missing") << "nginx not found (/nonexistent/nginx)"
                                       << "the server did not start: nginx with its RTMP module is missing "
                                          "(scripts/setup): nginx not found (/nonexistent/nginx)";
        QTest::newRow("another cause, its last line")
            << "[notice] starting\n[emerg] unknown directive \"rtmp\"\n"
            << "the server did not start: [emerg] unknown directive \"rtmp\"";
        QTest::newRow("nothing said") << ""
                                      << "the server did not start: nginx said nothing";
    }
    void hintNamesTheCause() {
        QFETCH(QString, said);
        QFETCH(QString, hint);
        QCOMPARE(MediaServerHint("the server", said), hint);
    }

    // In-process services give their reason on standard error only: it is read there and still shown.
    void standardErrorIsCopied() {
        StderrCopy copy;
        std::fprintf(stderr,
                     "kelvora-services: no media server (nginx ended at start: still could not bind())\n");
        const QByteArray text = copy.text();
        QCOMPARE(
            text,
            QByteArray("kelvora-services: no media server (nginx ended at start: still could not bind())\n"));
        QCOMPARE(copy.text(), text);
    }
};

QTEST_GUILESS_MAIN(TestMediaServerHint)
#include "test_mediaserverhint.moc"
