/*
 * Checks the process-wide log (LogInit, LogWrite, LogFlush) and its writer, CWriteThread, by
 * reading back the files they make in a temporary working folder. Tests of the process-wide log
 * share one file for the day, so each finds its own lines by a marker in the text, and all of them
 * build on the start made by the first test. Tests of the writer make one of their own with its
 * own folder: Init() sets the file name, AddLine() queues before or after Start(), and Flush()
 * comes before the file is read. Lines left at exit need a process that ends, so a child program
 * writes those.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cwritethread.h"
#include "log.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {
// The date as it appears in the names of the log files.
QString Today() { return QDate::currentDate().toString("yyyy-MM-dd"); }

// A line stamped n milliseconds after ten o'clock: 61005 gives 10:01:01.005. The padding with
// zeros makes text order equal to time order, and the text ends in n so that a test can tell which
// line it has. Good for n below one hour, 3600000.
QString Stamped(int n) {
    return QString("2026-01-01 10:%1:%2.%3 | DEBUG |  n=%4")
        .arg(n / 60000, 2, 10, QChar('0'))
        .arg(n / 1000 % 60, 2, 10, QChar('0'))
        .arg(n % 1000, 3, 10, QChar('0'))
        .arg(n);
}

// A file that cannot be opened gives an empty list, so a missing log shows up as a wrong line
// count.
QStringList ReadLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // The newline that ends the last line leaves an empty piece behind it; without this, each
    // count would be one too high.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
}  // namespace

class TestLog : public QObject {
    Q_OBJECT
    TempWorkDir m_work;

private slots:
    // Runs first: the process has no log yet. What is written before it starts waits for it, however
    // late, and is written in its order once it starts.
    void linesBeforeTheStartWaitForIt() {
        LogWrite(LOG_ERROR, "kept for the start %d", 1);
        // Flushing before the start succeeds and leaves the disk alone: no Log folder appears.
        QVERIFY(LogFlush());
        QVERIFY(!QDir("Log").exists());
        // A regular file where the Log directory belongs makes the start fail, not crash.
        m_work.write("Log", "not a directory");
        // A failed start leaves the log as if it had not been tried: the first line stays queued,
        // the next one joins it, and a later LogInit() can still succeed.
        QVERIFY(!LogInit(0, 0, nullptr, nullptr));
        LogWrite(LOG_MSG, "kept for the start %d", 2);
        QFile::remove("Log");
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
        LogWrite(LOG_MSG, "written at once %d", 3);
        QVERIFY(LogFlush());
        const QStringList lines = ReadLines("Log/" + Today() + ".log");
        // The filter checks level and format; then everything up to the text is cut off, so that
        // the comparison is about the order alone.
        QCOMPARE(
            lines.filter(QRegularExpression("\\| (ERROR|MSG) \\|  (kept for the start|written at once) \\d$"))
                .replaceInStrings(QRegularExpression(".*\\|  "), QString()),
            QStringList({"kept for the start 1", "kept for the start 2", "written at once 3"}));
    }

    void levelsAndFormat_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::newRow("10") << 10 << "DEBUG";
        QTest::newRow("20") << 20 << "NOTE";
        QTest::newRow("30") << 30 << "MSG";
        QTest::newRow("40") << 40 << "WARMING";
        QTest::newRow("50") << 50 << "ERROR";
        // Values between, below and above the five named levels have no name, and their lines are
        // dropped, not written without one.
        QTest::newRow("15") << 15 << "";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("60") << 60 << "";
        QTest::newRow("-10") << -10 << "";
    }
    void levelsAndFormat() {
        QFETCH(int, level);
        QFETCH(QString, name);
        // The level in the marker keeps the rows apart in the file they share; "level-marker-10"
        // is no part of "level-marker--10".
        QString marker = QString("level-marker-%1").arg(level);
        LogWrite(level, "%s", marker.toUtf8().constData());
        // Without the flush, finding no line could simply mean that it had not been written yet.
        QVERIFY(LogFlush());
        QStringList lines = ReadLines("Log/" + Today() + ".log").filter(marker);
        if (name.isEmpty()) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        QRegularExpression format(
            QString("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\| %1 \\|  %2$").arg(name, marker));
        QVERIFY2(format.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    }

    void longMessageIsCut() {
        // 2000 characters in all, of which the first 1535 are kept. The start of the text survives
        // the cut, so the line can still be found by it.
        std::string message = "cut-" + std::string(1996, 'x');
        LogWrite(LOG_MSG, "%s", message.c_str());
        QVERIFY(LogFlush());
        QStringList lines = ReadLines("Log/" + Today() + ".log").filter("cut-");
        QCOMPARE(lines.size(), 1);
        // The bar before the level is followed by one space and the bar before the text by two, so
        // this search finds the second one.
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
        // All calls to LogWrite() have to be over before the flush, which could otherwise miss the
        // last lines.
        for (auto& w : workers) w.join();
        QVERIFY(LogFlush());
        QStringList lines =
            ReadLines("Log/" + Today() + ".log").filter(QRegularExpression("\\| DEBUG \\|  mt "));
        QCOMPARE(lines.size(), threads * perThread);
        QSet<QString> seen;
        for (const QString& line : lines) {
            QVERIFY2(line.endsWith(" end"), qPrintable(line));  // never interleaved
            seen.insert(line.mid(line.indexOf("mt ")));
        }
        // The line count alone could hide a lost line behind a doubled one; 3200 different texts
        // rule that out.
        QCOMPARE(seen.size(), threads * perThread);
    }

    // Lines waiting together leave in time-stamp order, whichever bucket or thread brought them.
    void queuedLinesLeaveInTimeOrder() {
        CWriteThread writer;
        QCOMPARE(writer.Init(0, "ordered", nullptr), 0);
        const int threads = 4, perThread = 250;
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back([&writer, t] {
                // Thread 1 brings 997, 993 and so on down to 1. Together the threads cover 0 to
                // 999 once each, all within one second of stamps.
                for (int i = perThread - 1; i >= 0; --i) {
                    // every thread covers every bucket, newest first
                    writer.AddLine(Stamped(i * threads + t).toUtf8().constData());
                }
            });
        for (auto& p : producers) p.join();
        // Started only after the producers are done: the order holds for lines that wait together,
        // and a writer already running could have written a newer line before an older one came
        // in.
        QCOMPARE(writer.Start(), 0);
        QVERIFY(writer.Flush(5000));
        QStringList lines = ReadLines(QString::fromStdString(writer.CurrentFileName()));
        QCOMPARE(lines.size(), threads * perThread);
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(QString("n=%1").arg(i)), qPrintable(lines[i]));
    }

    // Lines of any length, also longer than the writer's storage blocks, keep their text; equal stamps keep
    // their order of arrival when the bucket has to be sorted.
    void queuedLinesKeepTextAndArrivalOrder() {
        CWriteThread writer;
        QCOMPARE(writer.Init(0, "sizes", nullptr), 0);
        const QByteArray earlier = "2026-01-01 10:00:00.010 | DEBUG |  ",
                         later = "2026-01-01 10:00:00.020 | DEBUG |  ";
        const int lengths[] = {1, 94, 1535, 40000, 70000, 3};
        QList<QByteArray> earlierLines, laterLines;
        for (int n = 0; n < 120; ++n) {
            // The number in front identifies the line; the repeated letter alone comes round again
            // after 26.
            const QByteArray body =
                QByteArray::number(n) + ' ' + QByteArray(lengths[n % 6], char('a' + n % 26));
            QList<QByteArray>& lines = n % 2 ? laterLines : earlierLines;  // later stamps arrive first
            lines << (n % 2 ? later : earlier) + body;
            writer.AddLine(lines.last().constData());
        }
        QCOMPARE(writer.Start(), 0);
        QVERIFY(writer.Flush(10000));
        QFile file(QString::fromStdString(writer.CurrentFileName()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte: all earlier lines in order of arrival, then all later ones, each
        // ended by a newline.
        QCOMPARE(file.readAll(), (earlierLines + laterLines).join('\n') + '\n');
    }

    // A file that cannot be opened keeps the lines queued until it can: none lost, none twice, in order.
    void linesWaitWhileTheFileFails() {
        CWriteThread writer;
        // Init() makes the folder, so it can only be removed after this call.
        QCOMPARE(writer.Init(0, "gone/Log", nullptr), 0);
        QVERIFY(QDir("gone").removeRecursively());  // the next open fails, the retry makes the folder again
        for (int n = 0; n < 100; ++n) writer.AddLine(Stamped(n).toUtf8().constData());
        QCOMPARE(writer.Start(), 0);
        // These come in while the writer may already be failing on its file, and have to line up
        // behind the first hundred.
        for (int n = 100; n < 200; ++n) writer.AddLine(Stamped(n).toUtf8().constData());
        // The time allowed has to cover the failed open and the wait for the retry, not just the
        // writing.
        QVERIFY(writer.Flush(10000));
        const QStringList lines = ReadLines(QString::fromStdString(writer.CurrentFileName()));
        QCOMPARE(lines.size(), 200);
        // Comparing by position, together with the count, catches a lost, a doubled and a
        // misplaced line.
        for (int n = 0; n < lines.size(); ++n) QCOMPARE(lines[n], Stamped(n));
    }

    // A writer stalled on its file (a pipe nobody reads yet) holds the queue at its bound: every producer
    // waits instead of growing memory, and once the file drains every line arrives.
    void stalledWriterMakesProducersWait() {
        QVERIFY(QDir().mkpath("stalled"));
        // The pipe has to carry the very name the writer will open: today's date, with no prefix.
        const QByteArray path = QString("stalled/%1.log").arg(Today()).toUtf8();
        QCOMPARE(mkfifo(path.constData(), 0600), 0);
        // A plain open would block here until somebody opened the pipe for writing. With a reader
        // in place, the writer's own open goes through, and it stalls only when the pipe is full.
        const int reader = open(path.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        CWriteThread writer;
        const size_t limit = 64 * 1024;
        // Set before the writer starts, so the bound holds from the first line.
        writer.SetQueueLimit(limit);
        QCOMPARE(writer.Init(0, "stalled", nullptr), 0);
        QCOMPARE(writer.Start(), 0);
        // Far more than the bound and the pipe's buffer together.
        const int threads = 4, perThread = 5000;
        const QByteArray prefix = Today().toUtf8() + " 10:00:00.000 | DEBUG |  stalled ";
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    writer.AddLine(prefix + QByteArray::number(t) + ' ' + QByteArray::number(i) + " end");
            });
        // All four producers waiting at once means that the queue is full and the writer is stuck,
        // which is the moment to measure it.
        QTRY_COMPARE_WITH_TIMEOUT(writer.WaitingProducers(), threads, 20000);
        // The longest line here has 53 bytes, so 80 for each thread covers one line over the bound
        // and a little more.
        const size_t slack = threads * 80;  // producers that passed the check together
        QVERIFY2(writer.QueuedBytes() <= limit + slack, qPrintable(QString::number(writer.QueuedBytes())));

        QByteArray text;
        size_t mostQueued = 0;
        // Counts newlines, so a line cut in two by the read buffer counts only once its end has
        // arrived.
        auto lines = [&] { return text.count('\n'); };
        QElapsedTimer waited;
        waited.start();
        // The time limit turns a lost line into a failed check instead of an endless loop.
        while (lines() < threads * perThread && !waited.hasExpired(60000)) {
            pollfd p = {reader, POLLIN, 0};
            poll(&p, 1, 100);
            char buffer[4096];  // a little at a time, so the producers keep meeting the bound
            // The pipe does not block, so an empty one gives an error at once; such a round adds
            // nothing and the loop goes on.
            const ssize_t got = read(reader, buffer, sizeof buffer);
            if (got > 0) text.append(buffer, int(got));
            // The bound has to hold during the draining too, when producers wake up and add lines
            // again.
            mostQueued = std::max(mostQueued, writer.QueuedBytes());
        }
        for (auto& p : producers) p.join();
        close(reader);
        QVERIFY2(mostQueued <= limit + slack, qPrintable(QString::number(mostQueued)));
        QSet<QByteArray> seen;
        for (const QByteArray& line : text.split('\n')) {
            if (line.isEmpty()) continue;
            QVERIFY2(line.startsWith(prefix) && line.endsWith(" end"), line.constData());
            seen.insert(line);
        }
        QCOMPARE(seen.size(), threads * perThread);
        // The set shows that nothing is missing, and the plain count that nothing came twice.
        QCOMPARE(lines(), threads * perThread);
    }

    // The exit handler writes what is still queued when main returns.
    void linesQueuedAtExitAreWritten() {
        QTemporaryDir dir;
        QProcess child;
        // The child names no folder for its log, so it goes into the Log folder below its working
        // directory, apart from this process's own.
        child.setWorkingDirectory(dir.path());
        child.start(LOG_EXIT_CHILD, QStringList());
        QVERIFY(child.waitForFinished(60000));
        // The child returns 2 when its log does not start, which tells that case from lines lost
        // at exit.
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = ReadLines(dir.filePath("Log/" + Today() + ".log"));
        // Four threads with 500 lines each.
        QCOMPARE(lines.filter(QRegularExpression("\\| MSG \\|  exit \\d \\d+ end$")).size(), 2000);
    }

    void fileNamesAndDirectories_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        // With a prefix the name is prefix, hyphen and date; without one it is the date alone. The
        // %1 is filled in when the test runs.
        QTest::newRow("prefix") << "p/Log"
                                << "Orvindo"
                                << "p/Log/Orvindo-%1.log";
        QTest::newRow("nested dirs made") << "deep/a/b/c"
                                          << ""
                                          << "deep/a/b/c/%1.log";
    }
    void fileNamesAndDirectories() {
        QFETCH(QString, dir);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        CWriteThread writer;
        // An empty prefix in the table is passed as a null pointer.
        QCOMPARE(writer.Init(0, dir.toUtf8().constData(),
                             prefix.isEmpty() ? nullptr : prefix.toUtf8().constData()),
                 0);
        // The name is already known after Init(), before the writer's thread runs.
        QCOMPARE(QString::fromStdString(writer.CurrentFileName()), expected.arg(Today()));
        QCOMPARE(writer.Start(), 0);
        writer.AddLine(QString("%1 00:00:00.000 | MSG |  hello").arg(Today()).toUtf8().constData());
        QVERIFY(writer.Flush(3000));
        QCOMPARE(ReadLines(expected.arg(Today())).size(), 1);
    }

    // The log holds names and messages: under a common umask the file and the folders it makes are the
    // user's alone, and a file the user opened up stays as it is.
    void filesAreTheUsers() {
        // Under this umask files usually come out as 0644 and folders as 0755, so the tighter
        // modes below have to come from the log itself.
        const mode_t old = umask(022);
        {
            CWriteThread writer;
            QCOMPARE(writer.Init(0, "private/Log", "Orvindo"), 0);
            QCOMPARE(writer.Start(), 0);
            writer.AddLine(QString("%1 00:00:00.000 | MSG |  hello").arg(Today()).toUtf8().constData());
            QVERIFY(writer.Flush(3000));
        }
        const QByteArray file = QString("private/Log/Orvindo-%1.log").arg(Today()).toUtf8();
        struct stat info;
        QCOMPARE(stat(file.constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        // The folder in between is checked as well, since the log had to make both.
        for (const char* dir : {"private", "private/Log"}) {
            QCOMPARE(stat(dir, &info), 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0700));
        }

        QCOMPARE(chmod(file.constData(), 0640), 0);
        {
            // A second writer opens the file that is already there and may neither reset its mode
            // nor empty it.
            CWriteThread writer;
            QCOMPARE(writer.Init(0, "private/Log", "Orvindo"), 0);
            QCOMPARE(writer.Start(), 0);
            writer.AddLine(QString("%1 00:00:01.000 | MSG |  again").arg(Today()).toUtf8().constData());
            QVERIFY(writer.Flush(3000));
        }
        // The umask belongs to the whole process, so it goes back before the last checks.
        umask(old);
        QCOMPARE(stat(file.constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0640));
        // One line from each writer: the second added to the file and did not begin it anew.
        QCOMPARE(ReadLines(QString::fromUtf8(file)).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
