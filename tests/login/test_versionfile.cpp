/*
 * Checks how a version is taken from key=value text, first on strings handed straight to the
 * parser, then through pc.bin on disk. The file cases each build their own TempWorkDir before
 * calling read(), which takes no path, so no row sees another's pc.bin. Text without a usable
 * value gives 1.0.1.
 */
#include <QTest>

#include "tempworkdir.h"
#include "versionfile.h"

class TestVersionFile : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("plain") << "version=2.0.0"
                               << "2.0.0";
        QTest::newRow("line end kept") << "version=2.0.0\n"
                                       << "2.0.0\n";
        // Splitting at each '=' gives "a", "b", "c"; the second piece alone counts, so the result
        // is not "b=c".
        QTest::newRow("second piece") << "a=b=c"
                                      << "b";
        QTest::newRow("nothing after =") << "version="
                                         << "1.0.1";
        // The pieces are "version", "" and "2": an empty second piece means the default, and the
        // later "2" is not tried.
        QTest::newRow("empty second piece") << "version==2"
                                            << "1.0.1";
        QTest::newRow("empty") << ""
                               << "1.0.1";
        QTest::newRow("no =") << "2.0.0"
                              << "1.0.1";
        QTest::newRow("leading =") << "=3.1"
                                   << "3.1";
        QTest::newRow("other key name") << "ver=1.2.3"
                                        << "1.2.3";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QCOMPARE(VersionFile::parse(text), version);
    }

    void readFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("version");
        QTest::newRow("no line end") << QByteArray("version=2.0.0") << "2.0.0";
        QTest::newRow("CR LF read as LF") << QByteArray("version=1.0.2\r\n") << "1.0.2\n";
        QTest::newRow("empty file") << QByteArray() << "1.0.1";
    }
    void readFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, version);
        TempWorkDir work;
        work.write("pc.bin", content);
        QCOMPARE(VersionFile::read(), version);
        QCOMPARE(work.read("pc.bin"), content);  // an existing file is never rewritten
    }

    void missingFileIsCreated() {
        TempWorkDir work;
        QCOMPARE(VersionFile::read(), QString("1.0.1"));
        // The new file holds the key without a value, not the default just returned, so the second
        // read falls back to 1.0.1 again.
        QCOMPARE(work.read("pc.bin"), QByteArray("version="));
        QCOMPARE(VersionFile::read(), QString("1.0.1"));
    }
};

QTEST_GUILESS_MAIN(TestVersionFile)
#include "test_versionfile.moc"
