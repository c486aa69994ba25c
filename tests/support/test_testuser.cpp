// The switch that makes CI, run as root, prove the ordinary user's path: a child started as the user runs
// as `nobody` in a home it can write, and a program the user cannot reach is named before it fails.
#include <QTest>

#include "childprocess.h"
#include "tempworkdir.h"
#include "testuser.h"

class TestTestUser : public QObject {
    Q_OBJECT
private slots:
    // Run as an ordinary user, the child is that user with the test's own environment.
    void childRunsAsTheUserInItsHome() {
        TempWorkDir work;
        const TestUser user = TestUser::get();
        const QString home = work.file("home");
        ChildProcess child;
        child.runAsUser(home);
        child.start("sh", {"-c",
                           "id -u; echo \"$HOME\"; [ \"$HOME\" = \"$0\" ] && touch \"$HOME/written\" && "
                           "test -w \"$XDG_RUNTIME_DIR\" && echo ok",
                           home});
        QVERIFY(child.waitForFinished(10000));
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        QCOMPARE(lines.value(0).toUInt(), user.dropping ? user.uid : ::getuid());
        if (user.dropping) {
            QCOMPARE(QString::fromLocal8Bit(lines.value(1)), home);
            QCOMPARE(lines.value(2), QByteArray("ok"));
            QVERIFY(QFile::exists(home + "/written"));
        } else {
            QCOMPARE(lines.value(1), qgetenv("HOME"));
        }
    }

    void closedFolderIsNamed() {
        TempWorkDir work;
        QDir().mkpath(work.file("closed"));
        QFile::copy("/bin/true", work.file("closed/true"));
        QFile::setPermissions(work.file("closed"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const TestUser user = TestUser::get();
        const std::string why = user.cannotRun(work.file("closed/true").toStdString());
        if (user.dropping)
            QVERIFY2(QString::fromStdString(why).startsWith(work.path()) &&
                         why.find(" is closed") != std::string::npos,
                     why.c_str());
        else
            QVERIFY2(why.empty(), why.c_str());
        QVERIFY(user.cannotRun("/bin/true").empty());
    }
};

QTEST_GUILESS_MAIN(TestTestUser)
#include "test_testuser.moc"
