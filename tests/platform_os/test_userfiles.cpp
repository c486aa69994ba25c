/*
 * Checks where a user's files go and which permissions they get, using real temporary folders.
 * UserFileFolder picks and creates a folder, and SavePrivateImage writes pictures into it. The
 * setup must run first: it redirects the user's data folder, fixes the umask and opens the log,
 * and the expected paths, modes and log lines depend on these. All three are process-wide, so the
 * tests share them.
 */
#include <QImage>
#include <QImageReader>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "filemode.h"
#include "tempworkdir.h"
#include "userfiles.h"

namespace {

// Flushes first so that lines still held in memory reach the file. The path is relative, so the
// current directory must be the one the log is written under. A log that cannot be opened gives an
// empty list.
QStringList LogLines(const QString& containing) {
    LogFlush();
    QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n').filter(containing);
}

}  // namespace

class TestUserFiles : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    // The mask found at the start, which umask() returns when a new one is set, kept so that
    // cleanup can put it back.
    mode_t m_umask = 0;

private slots:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_work.file("data")));
        // 022 alone would leave new folders at 0755 and new files at 0644, so the stricter modes
        // expected in privateModes() have to come from the code under test.
        m_umask = umask(022);
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
    }
    void cleanupTestCase() { umask(m_umask); }

    // Beside the program where this user can make and write the folder, else the user's data folder.
    // Root writes any folder, so "cannot write" is a file standing where a folder belongs.
    void folderChoice_data() {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("fileInTheWay");  // below the program's folder
        QTest::addColumn<bool>("beside");
        QTest::newRow("made beside") << "image"
                                     << "" << true;
        QTest::newRow("nested, made beside") << "20001/image"
                                             << "" << true;
        QTest::newRow("the program's folder itself") << ""
                                                     << "" << true;
        QTest::newRow("a file where the folder goes") << "image"
                                                      << "image" << false;
        QTest::newRow("a file where a parent goes") << "20001/image"
                                                    << "20001" << false;
    }
    void folderChoice() {
        QFETCH(QString, sub);
        QFETCH(QString, fileInTheWay);
        QFETCH(bool, beside);
        // A new folder for each row, so nothing made by an earlier row can be mistaken for this
        // one's result.
        QTemporaryDir program;
        if (!fileInTheWay.isEmpty()) {
            QFile blocker(program.filePath(fileInTheWay));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // An empty sub would leave a slash at the end of data/kelvora/; cleaning both paths lets
        // them be compared as plain strings.
        const QString besideFolder = QDir::cleanPath(program.filePath(sub));
        const QString own = QDir::cleanPath(m_work.file("data/kelvora/" + sub));
        const QString chosen = kvos::UserFileFolder(program.path(), sub);
        QCOMPARE(chosen, beside ? besideFolder : own);
        // The right path is not enough: the folder must already exist and be writable when it is
        // returned.
        QVERIFY(QFileInfo(chosen).isDir());
        QVERIFY(QFileInfo(chosen).isWritable());
    }

    // The log names the folder that could not be written and where its files go, once.
    void fallbackIsLoggedOnce() {
        QTemporaryDir program;
        QFile blocker(program.filePath("image"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        for (int i = 0; i < 3; ++i) kvos::UserFileFolder(program.path(), "image");
        // The temporary folder's unique path is the filter, so fallbacks logged by folderChoice()
        // are not counted here.
        const QStringList lines = LogLines(program.filePath("image"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(m_work.file("data/kelvora/image")), qPrintable(lines[0]));
    }

    // Under a common umask what is made is the user's alone; what the user opened up stays open.
    void privateModes() {
        QTemporaryDir program;
        const QString folder = kvos::UserFileFolder(program.path(), "30001/image");
        // The parent made on the way is checked too, since a private folder inside an open one
        // would still reveal its name.
        QCOMPARE(ModeOf(program.filePath("30001")), mode_t(0700));
        QCOMPARE(ModeOf(folder), mode_t(0700));

        QImage picture(8, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString png = folder + "/a.png";
        QVERIFY(kvos::SavePrivateImage(picture, png));
        QCOMPARE(ModeOf(png), mode_t(0600));
        QCOMPARE(QImage(png).size(), QSize(8, 4));

        // Opens the file to the group, making it 0640; saving over it must not bring back 0600.
        QVERIFY(QFile::setPermissions(png, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // The new size shows that the second save replaced the content, not merely that the old
        // file kept its mode.
        picture = picture.scaled(2, 2);
        QVERIFY(kvos::SavePrivateImage(picture, png));
        QCOMPARE(ModeOf(png), mode_t(0640));
        QCOMPARE(QImage(png).size(), QSize(2, 2));

        // No format is passed, so the suffix decides it. Qt reports jpeg for a file ending in jpg.
        QVERIFY(kvos::SavePrivateImage(picture, folder + "/b.jpg"));
        QCOMPARE(QImageReader(folder + "/b.jpg").format(), QByteArray("jpeg"));
    }

    // A picture that cannot be written leaves nothing half-made behind.
    void failedSaveLeavesNoFile() {
        QTemporaryDir dir;
        QImage picture(4, 4, QImage::Format_RGB32);
        // Three separate causes of failure: a suffix with no encoder, a parent folder that does
        // not exist, and a null image. The picture's pixels are left unset because none are ever
        // written.
        QVERIFY(!kvos::SavePrivateImage(picture, dir.filePath("a.nosuchformat")));
        QVERIFY(!QFileInfo::exists(dir.filePath("a.nosuchformat")));
        QVERIFY(!kvos::SavePrivateImage(picture, dir.filePath("missing/a.png")));
        QVERIFY(!kvos::SavePrivateImage(QImage(), dir.filePath("null.png")));
        QVERIFY(!QFileInfo::exists(dir.filePath("null.png")));
    }
};

QTEST_GUILESS_MAIN(TestUserFiles)
#include "test_userfiles.moc"
