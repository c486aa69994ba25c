#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include "fakescreengrabber.h"
#include "filemode.h"
#include "programcopy.h"
#include "shutscreenpixmap.h"

namespace {

QPushButton* Button(ShutScreenPixmap& tool, const QString& text) {
    for (QPushButton* button : tool.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

void Drag(ShutScreenPixmap& tool, const QPoint& from, const QPoint& to) {
    QTest::mousePress(&tool, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&tool, to);
    QTest::mouseRelease(&tool, Qt::LeftButton, Qt::NoModifier, to);
    tool.repaint();
}

QString ImageDir() { return QCoreApplication::applicationDirPath() + "/image"; }

QStringList Shots() { return QDir(ImageDir()).entryList({"ZQimage*.png"}, QDir::Files, QDir::Name); }

}  // namespace

class TestShutScreenPixmap : public QObject {
    Q_OBJECT
    kvos::FakeScreenGrabber* m_grabber = nullptr;
    int m_made = 0;

private slots:
    void initTestCase() {
        QVERIFY(qEnvironmentVariableIsSet("KV_SCREENSHOT_COPY"));
        kvos::ScreenGrabber::setFactory([this] {
            auto grabber = std::make_unique<kvos::FakeScreenGrabber>(QSize(800, 600));
            m_grabber = grabber.get();
            ++m_made;
            return grabber;
        });
    }
    void init() { QDir(ImageDir()).removeRecursively(); }

    // The desktop is frozen at the screen's size; confirming writes the selected pixels and reports
    // the file.
    void selectAndConfirm() {
        ShutScreenPixmap tool;
        QSignalSpy finished(&tool, &ShutScreenPixmap::signal_finishPixmap);
        tool.startCapture();
        const QRect desktop = QApplication::desktop()->geometry();
        QCOMPARE(tool.size(), desktop.size());
        QVERIFY(tool.isVisible());
        QCOMPARE(tool.selection().state(), 0);
        QVERIFY(tool.toolBar()->isHidden());

        Drag(tool, QPoint(40, 30), QPoint(140, 80));
        QCOMPARE(tool.selection().selected(), QRect(40, 30, 100, 50));
        QVERIFY(tool.toolBar()->isVisible());
        QCOMPARE(tool.toolBar()->geometry().right(), 139);
        QCOMPARE(tool.toolBar()->y(), 80);

        QTest::mouseClick(Button(tool, "确定"), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        const QString path = finished.at(0).at(0).toString();
        QCOMPARE(Shots(), QStringList{QFileInfo(path).fileName()});
        QVERIFY(QFileInfo(path).fileName().startsWith("ZQimage"));
        QImage shot(path);
        QCOMPARE(shot.size(), QSize(100, 50));
        const uint32_t bgr = kvos::FakeScreenGrabber::colourOfGrab(1);
        QCOMPARE(shot.pixel(50, 25) & 0xffffffu, bgr & 0xffffffu);
        QVERIFY(tool.isHidden());
        QVERIFY(tool.toolBar()->isHidden());

        // A second confirm in the same second keeps the first file.
        tool.startCapture();
        Drag(tool, QPoint(10, 10), QPoint(20, 20));
        tool.slot_finishPixmap();
        QCOMPARE(finished.size(), 2);
        QVERIFY(finished.at(1).at(0).toString() != path);
        QCOMPARE(Shots().size(), 2);
        QCOMPARE(QImage(path).size(), QSize(100, 50));
    }

    // Making a tool readies its capture (the grabber set up for the screen, nothing grabbed yet); tools
    // alive together share one grabber, and each capture shows the desktop as it is then.
    void toolsShareOneReadiedGrabber() {
        const int made = m_made;
        const QSize screen = QApplication::desktop()->geometry().size();
        {
            ShutScreenPixmap first;
            QCOMPARE(m_made, made + 1);
            QCOMPARE(m_grabber->preparedAreas(), QList<QSize>{screen});
            QVERIFY(m_grabber->screenGrabs().isEmpty());
            ShutScreenPixmap second;
            QCOMPARE(m_made, made + 1);

            QSignalSpy finished(&second, &ShutScreenPixmap::signal_finishPixmap);
            QSignalSpy firstFinished(&first, &ShutScreenPixmap::signal_finishPixmap);
            first.startCapture();
            first.slot_quit();
            second.startCapture();
            Drag(second, QPoint(10, 10), QPoint(30, 30));
            second.slot_finishPixmap();
            first.startCapture();
            Drag(first, QPoint(10, 10), QPoint(30, 30));
            first.slot_finishPixmap();
            QCOMPARE(finished.size(), 1);
            QCOMPARE(firstFinished.size(), 1);
            QCOMPARE(QImage(finished.at(0).at(0).toString()).pixel(5, 5) & 0xffffffu,
                     kvos::FakeScreenGrabber::colourOfGrab(2));
            QCOMPARE(QImage(firstFinished.at(0).at(0).toString()).pixel(5, 5) & 0xffffffu,
                     kvos::FakeScreenGrabber::colourOfGrab(3));
        }
        // Once the last tool is gone, the next one sets up afresh.
        ShutScreenPixmap later;
        QCOMPARE(m_made, made + 2);
    }

    // An empty selection writes no file, so nothing is reported for the input to insert.
    void emptySelectionReportsNothing() {
        ShutScreenPixmap tool;
        QSignalSpy finished(&tool, &ShutScreenPixmap::signal_finishPixmap);
        tool.startCapture();
        Drag(tool, QPoint(60, 60), QPoint(60, 60));
        QCOMPARE(tool.selection().state(), 2);
        tool.slot_finishPixmap();
        QCOMPARE(finished.size(), 0);
        QVERIFY(Shots().isEmpty());
        QVERIFY(tool.isHidden());
    }

    // Double click confirms; right click and cancel hide but keep the selection; choose again and
    // Escape start over.
    void leavingTheTool() {
        ShutScreenPixmap tool;
        QSignalSpy finished(&tool, &ShutScreenPixmap::signal_finishPixmap);
        tool.startCapture();
        Drag(tool, QPoint(10, 10), QPoint(50, 40));
        QTest::mouseDClick(&tool, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QCOMPARE(finished.size(), 1);
        QVERIFY(tool.isHidden());

        tool.startCapture();
        QCOMPARE(tool.selection().state(), 0);
        Drag(tool, QPoint(10, 10), QPoint(50, 40));
        QTest::mouseClick(&tool, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(tool.isHidden());
        QCOMPARE(tool.selection().state(), 2);
        QCOMPARE(tool.selection().currentRect(), QRect(10, 10, 40, 30));

        tool.startCapture();
        Drag(tool, QPoint(10, 10), QPoint(50, 40));
        QTest::mouseClick(Button(tool, "重选"), Qt::LeftButton);
        QVERIFY(tool.isVisible());
        QVERIFY(tool.toolBar()->isHidden());
        QCOMPARE(tool.selection().state(), 0);
        Drag(tool, QPoint(10, 10), QPoint(30, 30));
        QTest::mouseClick(Button(tool, "取消"), Qt::LeftButton);
        QVERIFY(tool.isHidden());
        QCOMPARE(tool.selection().state(), 2);

        tool.startCapture();
        Drag(tool, QPoint(10, 10), QPoint(30, 30));
        QTest::keyClick(&tool, Qt::Key_Escape);
        QVERIFY(tool.isHidden());
        QCOMPARE(tool.selection().state(), 0);
        QCOMPARE(finished.size(), 1);
    }

    // A confirmed shot is kept even where the program's folder cannot take "image" (a file stands there,
    // which stops root too): it goes to the user's data folder. Either way it is the user's alone.
    void confirmedShotIsTheUsers_data() {
        QTest::addColumn<bool>("beside");
        QTest::newRow("beside the program") << true;
        QTest::newRow("a file where the image folder goes") << false;
    }
    void confirmedShotIsTheUsers() {
        QFETCH(bool, beside);
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        QFile blocker(ImageDir());
        if (!beside) QVERIFY(blocker.open(QIODevice::WriteOnly));
        const mode_t old = umask(022);
        ShutScreenPixmap tool;
        QSignalSpy finished(&tool, &ShutScreenPixmap::signal_finishPixmap);
        tool.startCapture();
        Drag(tool, QPoint(10, 10), QPoint(30, 20));
        tool.slot_finishPixmap();
        umask(old);
        blocker.remove();

        QCOMPARE(finished.size(), 1);
        const QString path = finished.at(0).at(0).toString();
        const QString folder = beside ? ImageDir() : data.path() + "/kelvora/image";
        QCOMPARE(QFileInfo(path).path(), folder);
        QCOMPARE(QImageReader(path).size(), QSize(20, 10));
        QCOMPARE(ModeOf(path), mode_t(0600));
        QCOMPARE(ModeOf(folder), mode_t(0700));
    }

    // Save as writes the chosen file, ".png" added, and reports nothing; a cancelled dialog changes
    // nothing.
    void saveAs() {
        QTemporaryDir dir;
        ShutScreenPixmap tool;
        QSignalSpy finished(&tool, &ShutScreenPixmap::signal_finishPixmap);
        tool.startCapture();
        Drag(tool, QPoint(1, 1), QPoint(31, 21));  // QTest takes (0, 0) for the centre

        auto answer = [](const QString& name) {
            QTimer::singleShot(50, [name] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                if (name.isEmpty()) {
                    dialog->reject();
                } else {
                    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(name);
                    static_cast<QDialog*>(dialog)->accept();
                }
            });
        };
        answer(QString());
        Button(tool, "保存")->click();
        QVERIFY(tool.isVisible());

        answer(dir.filePath("mine"));
        Button(tool, "保存")->click();
        QVERIFY(tool.isHidden());
        QCOMPARE(QImageReader(dir.filePath("mine.png")).size(), QSize(30, 20));
        QCOMPARE(finished.size(), 0);
        QVERIFY(Shots().isEmpty());
    }
};

int main(int argc, char** argv) {
    // Confirmed screenshots land beside the program: run from a throw-away copy.
    if (!qEnvironmentVariableIsSet("KV_SCREENSHOT_COPY"))
        return RunFromProgramCopy(argc, argv, "KV_SCREENSHOT_COPY");
    QApplication app(argc, argv);
    // The dialog is the toolkit's own, so the test can answer it.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    TestShutScreenPixmap test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shutscreenpixmap.moc"
