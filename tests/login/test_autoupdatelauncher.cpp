/*
 * Exercises the launcher with a real script: a test puts a small recorder named AutoUpdate into a
 * scratch working directory, has the launcher judge or start it, and reads back the arguments the
 * script wrote. The start tests cover which files are refused, how the version is passed and that
 * the file checked is the file run. The download page tests load a service.ini and catch the
 * opened address in openUrl, so no browser starts. Since the launcher looks for its program in the
 * working directory, the TempWorkDir has to exist before programPath() is asked.
 */
#include <QDesktopServices>
#include <QTest>

#include <cstdio>
#include <unistd.h>

#include "autoupdatelauncher.h"
#include "checkedprogram.h"
#include "serviceconfig.h"
#include "tempworkdir.h"

namespace {

// Records its argument count and arguments, one a line, then renames the record so it appears whole.
const QByteArray kRecorder =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$#\" \"$@\" > args.part && mv args.part args.txt\n";

// The base mode is 0755 and extra adds bits to it: WriteOther gives 0757, WriteGroup 0775. It is
// set explicitly after writing, so the umask has no say in the result.
void makeRecorder(const TempWorkDir& work, QFile::Permissions extra = {}) {
    work.write("AutoUpdate", kRecorder);
    QFile::setPermissions(work.file("AutoUpdate"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther | extra);
}

}  // namespace

class TestAutoUpdateLauncher : public QObject {
    Q_OBJECT
public slots:
    // A slot, because QDesktopServices::setUrlHandler finds its receiver's method by name.
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void pathIsAbsoluteInWorkingDirectory() {
        TempWorkDir work;
        QCOMPARE(AutoUpdateLauncher::programPath(), QDir(work.path()).absoluteFilePath("AutoUpdate"));
        QVERIFY(QDir::isAbsolutePath(AutoUpdateLauncher::programPath()));
    }

    // In the refused rows one thing at a time is wrong, so a row that starts to pass points at the
    // check that was lost.
    void startDecision_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("startable");
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("a directory") << "dir" << false;
        QTest::newRow("a link to a good file") << "link" << false;
        QTest::newRow("writable by others") << "o+w" << false;
        QTest::newRow("writable by the group") << "g+w" << false;
        QTest::newRow("owned by someone else") << "chown" << false;
        QTest::newRow("in a folder others may write") << "folder o+w" << false;
        QTest::newRow("in a folder the group may write") << "folder g+w" << false;
        QTest::newRow("fine") << "fine" << true;
    }
    // "missing" matches none of the branches below, which leaves the directory without a program.
    void startDecision() {
        QFETCH(QString, setup);
        QFETCH(bool, startable);
        TempWorkDir work;
        if (setup == "dir") QVERIFY(QDir().mkpath(work.file("AutoUpdate")));
        // The target is a regular file of our own with mode 0700, so the link is the one thing to
        // object to.
        if (setup == "link") {
            work.write("real", kRecorder);
            QFile::setPermissions(work.file("real"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(QFile::link(work.file("real"), work.file("AutoUpdate")));
        }
        if (setup == "o+w") makeRecorder(work, QFile::WriteOther);
        if (setup == "g+w") makeRecorder(work, QFile::WriteGroup);
        if (setup == "fine") makeRecorder(work);
        // The script itself is fine here and the fault lies in the folder: "folder o+w" gives it
        // mode 0707, "folder g+w" 0770. The owner's bits stay, so the test can still reach its
        // files.
        if (setup.startsWith("folder")) {
            makeRecorder(work);
            const QFile::Permissions mine = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
            QVERIFY(QFile::setPermissions(
                work.path(),
                mine | (setup.endsWith("o+w") ? QFile::ReadOther | QFile::WriteOther | QFile::ExeOther
                                              : QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup)));
        }
        if (setup == "chown") {
            makeRecorder(work);
            // Only root can give a file away (CI runs as root).
            if (chown(QFile::encodeName(work.file("AutoUpdate")).constData(), 65534, 65534) != 0)
                QSKIP("cannot give the file to another user here");
        }
        QString why;
        QCOMPARE(AutoUpdateLauncher::isStartable(AutoUpdateLauncher::programPath(), &why), startable);
        // The reason is filled exactly when the answer is no: a refusal has to explain itself, and
        // a pass must leave the text empty.
        QCOMPARE(why.isEmpty(), startable);
        if (!startable)
            QCOMPARE(AutoUpdateLauncher::startForVersion("1.0.2"), AutoUpdateLauncher::Outcome::Unavailable);
    }

    // The recorder writes the argument count first and ends each line itself. "2.0.0" thus becomes
    // "1\n2.0.0\n", and "2.0.0\n" gets a second line end after its own. A count other than 1 would
    // show that the version had been split or joined by something else.
    void startsWithTheVersionAsOnlyArgument_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("recorded");
        QTest::newRow("version") << "2.0.0" << QByteArray("1\n2.0.0\n");
        QTest::newRow("empty gives the default") << "" << QByteArray("1\n1.0.1\n");
        QTest::newRow("line end kept") << "2.0.0\n" << QByteArray("1\n2.0.0\n\n");
        QTest::newRow("no shell") << "1.0; touch pwned $(id)" << QByteArray("1\n1.0; touch pwned $(id)\n");
    }
    void startsWithTheVersionAsOnlyArgument() {
        QFETCH(QString, version);
        QFETCH(QByteArray, recorded);
        TempWorkDir work;
        makeRecorder(work);
        qint64 pid = 0;
        QCOMPARE(AutoUpdateLauncher::startForVersion(version, &pid), AutoUpdateLauncher::Outcome::Started);
        QVERIFY(pid > 0);
        // The updater runs detached and there is no process object to wait on, so its record is
        // polled for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work.file("args.txt")), 15000);
        QCOMPARE(work.read("args.txt"), recorded);
        // Had a shell read the version, the part after the semicolon would have created this file.
        QVERIFY(!QFile::exists(work.file("pwned")));
    }

    // Swapping the name after the check does not change what runs.
    void startsTheFileThatWasChecked() {
        TempWorkDir work;
        makeRecorder(work);
        kvos::CheckedProgram updater;
        // The file to run is settled here, before the swap; startDetached must go by what was
        // opened and not look the name up again.
        QVERIFY(updater.open(AutoUpdateLauncher::programPath()));
        work.write("swap", "#!/bin/sh\ntouch swapped\n");
        QFile::setPermissions(work.file("swap"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The system's rename replaces an existing target in one step, whereas QFile::rename
        // refuses when the target exists.
        QCOMPARE(::rename(QFile::encodeName(work.file("swap")).constData(),
                          QFile::encodeName(AutoUpdateLauncher::programPath()).constData()),
                 0);

        QString why;
        QVERIFY2(updater.startDetached({"3.0"}, nullptr, &why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work.file("args.txt")), 15000);
        QCOMPARE(work.read("args.txt"), QByteArray("1\n3.0\n"));
        QVERIFY(!QFile::exists(work.file("swapped")));
    }

    void aFailedStartCountsAsUnavailable() {
        TempWorkDir work;
        work.write("AutoUpdate", kRecorder);  // no execute bit: even root cannot run it
        QFile::setPermissions(work.file("AutoUpdate"), QFile::ReadOwner | QFile::WriteOwner);
        // The check does not look at the execute bit, so this file passes it and the failure shows
        // up at the start itself. startForVersion must then report the same outcome as for a
        // refused file, so that callers have one case to handle.
        QVERIFY(AutoUpdateLauncher::isStartable(AutoUpdateLauncher::programPath()));
        QCOMPARE(AutoUpdateLauncher::startForVersion("1.0.2"), AutoUpdateLauncher::Outcome::Unavailable);
    }

    void downloadPageFromServiceIni_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("page");
        QTest::newRow("missing") << ""
                                 << "";
        QTest::newRow("host") << "https://dl.example.test"
                              << "https://dl.example.test/a/ruanjianxiazai/";
        QTest::newRow("host with port and path") << "http://127.0.0.1:8080/base/"
                                                 << "http://127.0.0.1:8080/a/ruanjianxiazai/";
        QTest::newRow("not a web address") << "file:///etc/passwd"
                                           << "";
        QTest::newRow("garbage") << "::::"
                                 << "";
    }
    void downloadPageFromServiceIni() {
        QFETCH(QString, site);
        QFETCH(QString, page);
        TempWorkDir work;
        work.write("service.ini",
                   site.isEmpty() ? "[service]\n" : ("[service]\nDownloadSite=" + site + "\n").toUtf8());
        // The configuration is shared by the whole process, so each row loads its own file before
        // asking for the page.
        ServiceConfig::Instance().LoadFrom(work.file("service.ini"));
        QCOMPARE(AutoUpdateLauncher::downloadPage().toString(), page);

        m_opened.clear();
        QDesktopServices::setUrlHandler("http", this, "openUrl");
        QDesktopServices::setUrlHandler("https", this, "openUrl");
        // Registered as well so that a file address, if it were opened by mistake, would land in
        // m_opened and fail the comparison instead of reaching the desktop.
        QDesktopServices::setUrlHandler("file", this, "openUrl");
        QCOMPARE(AutoUpdateLauncher::openDownloadPage(), !page.isEmpty());
        QCOMPARE(m_opened, page.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(page)});
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
    }

private:
    // Addresses openUrl received; emptied before each row, since the rows share one test object.
    QList<QUrl> m_opened;
};

QTEST_GUILESS_MAIN(TestAutoUpdateLauncher)
#include "test_autoupdatelauncher.moc"
