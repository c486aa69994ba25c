#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

namespace {
std::string g_logged;

void Capture(void*, int, const char* format, va_list args) {
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    g_logged += text;
}
}  // namespace

#include "hiddenlibrary.h"
#include "lazylibraries.h"
#include "tempworkdir.h"
#include "treepath.h"

// Every call goes through a stand-in; the first one through the loader, which must hand each argument
// register on untouched.
class TestLazyLibraries : public QObject {
    Q_OBJECT
private slots:
    // Runs first: a double and an int in registers, a struct returned in one.
    void firstCallKeepsItsArguments() {
        const AVRational q = av_d2q(0.75, 100);
        QCOMPARE(q.num, 3);
        QCOMPARE(q.den, 4);
    }

    void callsReachTheirFunctions() {
        QCOMPARE(av_rescale(10, 3, 2), int64_t(15));
        QCOMPARE(av_rescale_rnd(7, 1, 2, AV_ROUND_UP), int64_t(4));
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        QCOMPARE(av_strerror(AVERROR(EINVAL), text, sizeof text), 0);
        QVERIFY(text[0] != '\0');
        AVDictionary* dict = nullptr;
        QVERIFY(av_dict_set(&dict, "key", "value", 0) >= 0);
        const AVDictionaryEntry* entry = av_dict_get(dict, "key", nullptr, 0);
        QVERIFY(entry);
        QCOMPARE(QByteArray(entry->value), QByteArray("value"));
        av_dict_free(&dict);
        QVERIFY(!dict);
    }

    // A variadic function with integers and doubles, and a callback from the library into ours.
    void variadicCallsKeepTheirArguments() {
        av_log_set_callback(Capture);
        av_log(nullptr, AV_LOG_ERROR, "n=%d x=%.2f s=%s y=%.1f\n", 42, 1.5, "word", -2.0);
        av_log_set_callback(av_log_default_callback);
        QCOMPARE(QByteArray::fromStdString(g_logged), QByteArray("n=42 x=1.50 s=word y=-2.0\n"));
    }

    // A library that cannot load ends the program with the loader's reason (the file it lacks, and why)
    // and a code of its own, whether the start-up's check finds it or a first call: never as a crash.
    void hiddenLibraryIsNamed_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("loading");  // the library being loaded, which needs the hidden one
        // libavformat, which the child calls, is there; its libavcodec is not.
        QTest::newRow("first call") << "call"
                                    << "libavformat";
        QTest::newRow("start-up's check") << "check"
                                          << "libavcodec";
    }
    void hiddenLibraryIsNamed() {
        QFETCH(QString, how);
        QFETCH(QString, loading);
        TempWorkDir work;
        QProcess child;
        child.setWorkingDirectory(work.path());
        const QStringList command = WithLibraryHidden(KV_AVCODEC_LIBRARY, {LAZY_CHILD, how});
        child.start(command.first(), command.mid(1));
        QVERIFY(child.waitForFinished(60000));
        const QString said = QString::fromUtf8(child.readAllStandardError());
        if (said.startsWith("unshare: ") || said.startsWith("mount: "))
            QSKIP(qPrintable("no mount namespace of the suite's own: " + said));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), kExitLibraryMissing);
        const QRegularExpression line("^Vantrel: cannot load " + loading +
                                      "\\.so\\.\\d+: \\S*libavcodec\\.so\\.\\d+: file too short\n$");
        QVERIFY2(line.match(said).hasMatch(), qPrintable(said));
        QVERIFY(QDir(work.path()).entryList({"*.dmp"}, QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLazyLibraries)
#include "test_lazylibraries.moc"
