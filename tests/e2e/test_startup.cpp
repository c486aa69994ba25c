#include <QtTest>

#include "tempworkdir.h"

namespace {
const char* const kBanner =
    "| DEBUG |  ********************************************* APPCATION BEGIN(Main Begin)"
    "*******************************************";

QString LogText(const TempWorkDir& work) {
    return QString::fromUtf8(work.read("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
}
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The named lock is never checked: a second client starts beside the first.
    void twoClientsStartAndLog() {
        TempWorkDir work;
        work.write("AutoUpdate", "old");
        work.write("AutoUpdate.tmp", "new");
        QProcess first, second;
        auto stop = qScopeGuard([&] {
            for (QProcess* p : {&first, &second}) {
                p->kill();
                p->waitForFinished();
            }
        });
        for (QProcess* p : {&first, &second}) {
            p->setWorkingDirectory(work.path());
            p->start(QString(VANTREL), QStringList());
            QVERIFY(p->waitForStarted());
        }
        QTRY_COMPARE_WITH_TIMEOUT(LogText(work).count(kBanner), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(LogText(work).count("LoginForm Construction Init..."), 2, 20000);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(work.read("AutoUpdate"), QByteArray("new"));
        QVERIFY(!QFile::exists(work.file("AutoUpdate.tmp")));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
