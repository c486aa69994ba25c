/*
 * Checks the log through its global calls and, further down, through CWriteThread objects of its
 * own. Qt Test runs the slots in the order of their declaration, and they share one process-wide
 * log: the first needs it unstarted, the second starts it, and the later LogWrite tests depend on
 * that start. Paths are relative, so the tests also need m_work's directory to be the current one.
 * Each test flushes before it reads a file back, as the lines are written by another thread.
 */
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "cwritethread.h"
#include "log.h"
#include "tempworkdir.h"

namespace {
QString Today() { return QDate::currentDate().toString("yyyy-MM-dd"); }

// A file that cannot be opened gives an empty list, so it shows up as a wrong line count. The
// newline ending the last line leaves one empty piece, which is dropped: "a\nb\n" gives two lines.
// Further blank lines still count.
QStringList ReadLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
}  // namespace

class TestLog : public QObject {
    Q_OBJECT
    TempWorkDir m_work;

private slots:
    // Runs first: the process has no log yet.
    void writesNothingBeforeInit() {
        // Written at a level that is logged once the log runs, so only the missing start can
        // explain the drop.
        LogWrite(LOG_ERROR, "dropped %d", 1);
        QVERIFY(LogFlush());
        QVERIFY(!QDir("Log").exists());
    }

    void failedStartIsRetried() {
        // A regular file where the Log directory belongs makes the start fail, not crash.
        m_work.write("Log", "not a directory");
        QVERIFY(!LogInit(0, 0, nullptr, nullptr));
        LogWrite(LOG_ERROR, "still dropped");
        // With the file gone the second start has to succeed; its log stays open for the tests
        // below.
        QFile::remove("Log");
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
    }

    // An empty name marks a level that must leave no line: one between two known levels, or one
    // below or above them. The names are matched exactly as the log spells them, WARMING included.
    void levelsAndFormat_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::newRow("10") << 10 << "DEBUG";
        QTest::newRow("20") << 20 << "NOTE";
        QTest::newRow("30") << 30 << "MSG";
        QTest::newRow("40") << 40 << "WARMING";
        QTest::newRow("50") << 50 << "ERROR";
        QTest::newRow("15") << 15 << "";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("60") << 60 << "";
        QTest::newRow("-10") << -10 << "";
    }
    void levelsAndFormat() {
        QFETCH(int, level);
        QFETCH(QString, name);
        // The rows write to the same file, so each finds its line by its level; no marker is
        // contained in another.
        QString marker = QString("level-marker-%1").arg(level);
        LogWrite(level, "%s", marker.toUtf8().constData());
        QVERIFY(LogFlush());
        QStringList lines = ReadLines("Log/" + Today() + ".log").filter(marker);
        if (name.isEmpty()) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        // Anchored at both ends, so extra text after the message fails too. The marker holds only
        // letters, digits and hyphens and needs no escaping.
        QRegularExpression format(QString("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\| %1 \\|  %2$")
                                      .arg(name, marker));
        QVERIFY2(format.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    }

    void longMessageIsCut() {
        // 4 + 1996 makes 2000 characters, of which 1535 must remain: "cut-" and 1531 times x.
        std::string message = "cut-" + std::string(1996, 'x');
        LogWrite(LOG_MSG, "%s", message.c_str());
        QVERIFY(LogFlush());
        QStringList lines = ReadLines("Log/" + Today() + ".log").filter("cut-");
        QCOMPARE(lines.size(), 1);
        // The bar before the level's name is followed by one space and the bar after it by two, so
        // this finds the start of the message.
        QString body = lines[0].mid(lines[0].indexOf("|  ") + 3);
        QCOMPARE(body.size(), 1535);
        QCOMPARE(body, QString::fromStdString(message.substr(0, 1535)));
    }

    void manyThreadsLoseNothing() {
        const int threads = 8, perThread = 400;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i) LogWrite(LOG_DEBUG, "mt %d %d end", t, i);
            });
        for (auto& w : workers) w.join();
        QVERIFY(LogFlush());
        QStringList lines = ReadLines("Log/" + Today() + ".log").filter(QRegularExpression("\\| DEBUG \\|  mt "));
        QCOMPARE(lines.size(), threads * perThread);
        QSet<QString> seen;
        for (const QString& line : lines) {
            QVERIFY2(line.endsWith(" end"), qPrintable(line));  // never interleaved
            // The key leaves out the time stamp. The count of 3200 alone would miss a lost line
            // made up for by a doubled one; the set of distinct keys does not.
            seen.insert(line.mid(line.indexOf("mt ")));
        }
        QCOMPARE(seen.size(), threads * perThread);
    }

    // Lines waiting together leave in time-stamp order, whichever bucket or thread brought them.
    void queuedLinesLeaveInTimeOrder() {
        // Started only after the producers are joined, so that all lines wait together; a writer
        // already running could write a late stamp before an earlier one arrives.
        CWriteThread writer;
        QCOMPARE(writer.Init(0, "ordered", nullptr), 0);
        const int threads = 4, perThread = 250;
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back([&writer, t] {
                for (int i = perThread - 1; i >= 0; --i) {
                    int stamp = i * threads + t;  // every thread covers every bucket, newest first
                    char line[128];
                    // The stamps are 0 to 999, each used once: thread 1 begins with 249 * 4 + 1 =
                    // 997, written as 10:00:00.997. So n is also the line's place in the sorted
                    // file.
                    snprintf(line, sizeof line, "2026-01-01 10:%02d:%02d.%03d | DEBUG |  n=%d", stamp / 60000,
                             stamp / 1000 % 60, stamp % 1000, stamp);
                    writer.AddLine(line);
                }
            });
        for (auto& p : producers) p.join();
        QCOMPARE(writer.Start(), 0);
        QVERIFY(writer.Flush(5000));
        QStringList lines = ReadLines(QString::fromStdString(writer.CurrentFileName()));
        QCOMPARE(lines.size(), threads * perThread);
        for (int i = 0; i < lines.size(); ++i) QVERIFY2(lines[i].endsWith(QString("n=%1").arg(i)), qPrintable(lines[i]));
    }

    // The %1 in the expected path stands for today's date.
    void fileNamesAndDirectories_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prefix") << "p/Log" << "Orvindo" << "p/Log/Orvindo-%1.log";
        QTest::newRow("nested dirs made") << "deep/a/b/c" << "" << "deep/a/b/c/%1.log";
    }
    void fileNamesAndDirectories() {
        QFETCH(QString, dir);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        CWriteThread writer;
        // An empty prefix is passed as null and must give a name without a hyphen. The byte arrays
        // behind both pointers last only for this statement.
        QCOMPARE(writer.Init(0, dir.toUtf8().constData(), prefix.isEmpty() ? nullptr : prefix.toUtf8().constData()), 0);
        // The name is already settled after Init, before the thread starts.
        QCOMPARE(QString::fromStdString(writer.CurrentFileName()), expected.arg(Today()));
        QCOMPARE(writer.Start(), 0);
        writer.AddLine(QString("%1 00:00:00.000 | MSG |  hello").arg(Today()).toUtf8().constData());
        QVERIFY(writer.Flush(3000));
        QCOMPARE(ReadLines(expected.arg(Today())).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
