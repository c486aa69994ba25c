/*
 * Checks the picture viewer through its single shared instance: window flags, size and position
 * for still pictures, GIF playback, the close button and the painted background. Files are written
 * to a temporary directory, passed to the viewer by path, and the result is read from its label,
 * found by object name. Size, pixmap and movie persist between tests, so a test that depends on
 * the starting size sets it first.
 */
#include <QTest>

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScreen>

#include "showimage.h"
#include "tempworkdir.h"

namespace {

// A 40 x 30 GIF of two frames (red, blue), looping.
const char kAnimatedGif[] =
    "\x47\x49\x46\x38\x39\x61\x28\x00\x1e\x00\xf1\x00\x00\xff\x00\x00\x00\x00\xff\x00\xff\x00\xff\xff\xff"
    "\x21\xff\x0b\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e\x30\x03\x01\x00\x00\x00\x21\xf9\x04\x00\x0a\x00"
    "\x00\x00\x2c\x00\x00\x00\x00\x28\x00\x1e\x00\x00\x02\x21\x84\x8f\xa9\xcb\xed\x0f\xa3\x9c\xb4\xda\x8b"
    "\xb3\xde\xbc\xfb\x0f\x86\xe2\x48\x96\xe6\x89\xa6\xea\xca\xb6\xee\x0b\xc7\xf2\x4c\x73\x05\x00\x21\xf9"
    "\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x28\x00\x1e\x00\x00\x02\x21\x8c\x8f\xa9\xcb\xed\x0f\xa3"
    "\x9c\xb4\xda\x8b\xb3\xde\xbc\xfb\x0f\x86\xe2\x48\x96\xe6\x89\xa6\xea\xca\xb6\xee\x0b\xc7\xf2\x4c\x73"
    "\x05\x00\x3b";

// The format is passed explicitly rather than taken from the file extension. An empty result means
// that saving failed.
QString writePicture(const TempWorkDir& work, const QString& name, QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = work.file(name);
    if (!image.save(path, format)) return QString();
    return path;
}

}  // namespace

class TestShowImage : public QObject {
    Q_OBJECT

    QLabel* label() { return ShowImage::Instance()->findChild<QLabel*>("TextEdit_ShowImage"); }

    // Where a window of the minimum size sits when centred on the desktop.
    QPoint centredMinimumOrigin() {
        // On a 1920 x 1080 desktop this gives (760, 340).
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        return QPoint((desktop.width() - 400) / 2, (desktop.height() - 400) / 2);
    }

private slots:
    void instanceIsOne() {
        ShowImage* viewer = ShowImage::Instance();
        QVERIFY(viewer);
        QCOMPARE(ShowImage::Instance(), viewer);
        QVERIFY(!viewer->parent());
        QVERIFY(viewer->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(viewer->windowFlags().testFlag(Qt::FramelessWindowHint));
    }

    // The expected window is the picture plus 30 pixels of height, with each side at least 400. So
    // 900 x 200 needs 900 x 230 and gets 900 x 400, while 1000 x 700 gets 1000 x 730.
    void stillPicture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("picture");  // invalid: no file
        QTest::addColumn<QSize>("window");
        QTest::newRow("small png: minimum size") << "small.png" << QSize(100, 80) << QSize(400, 400);
        QTest::newRow("large jpeg: picture plus title row")
            << "large.jpg" << QSize(1000, 700) << QSize(1000, 730);
        QTest::newRow("wide and short") << "wide.png" << QSize(900, 200) << QSize(900, 400);
        QTest::newRow("missing file: empty, minimum size") << "none.png" << QSize() << QSize(400, 400);
    }
    void stillPicture() {
        QFETCH(QString, name);
        QFETCH(QSize, picture);
        QFETCH(QSize, window);
        TempWorkDir work;
        // For the row without a picture nothing is written, so the viewer gets a path to a file
        // that does not exist.
        QString path = work.file(name);
        if (picture.isValid()) {
            path = writePicture(work, name, picture, name.endsWith("jpg") ? "JPG" : "PNG");
            QVERIFY(!path.isEmpty());
        }
        ShowImage* viewer = ShowImage::Instance();
        // Each row starts from the same size, since the viewer still has the one from the row
        // before.
        viewer->resize(400, 400);
        viewer->showImage(path);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));

        QCOMPARE(viewer->size(), window);
        // Larger windows grow right and down from the point that centres the minimum size.
        QCOMPARE(viewer->pos(), centredMinimumOrigin());
        QVERIFY(label()->isVisible());
        // A null pixmap reports 0 x 0, whereas a default QSize is -1 x -1, hence the translation
        // for the missing file.
        QCOMPARE(label()->pixmap(Qt::ReturnByValue).size(), picture.isValid() ? picture : QSize(0, 0));
        QVERIFY(!label()->movie());
    }

    void gifPlaysAsMovie() {
        TempWorkDir work;
        // The length is given because the data contains zero bytes, which would end a C string
        // early. The subtracted one is the terminator added to the literal.
        const QByteArray gif(kAnimatedGif, sizeof(kAnimatedGif) - 1);
        const QString first = work.write("first.gif", gif);
        const QString second = work.write("second.gif", gif);
        const QString capitals = work.write("capitals.GIF", gif);
        ShowImage* viewer = ShowImage::Instance();
        // A size other than the 400 x 400 minimum, so that keeping the size can be told from
        // resetting it.
        viewer->resize(520, 480);

        viewer->showImage(first);
        viewer->show();
        // QPointer becomes null when the movie is deleted, which is how the checks below see the
        // deletion. A plain pointer would dangle.
        QPointer<QMovie> movie = label()->movie();
        QVERIFY(movie);
        QCOMPARE(movie->state(), QMovie::Running);
        QCOMPARE(movie->frameCount(), 2);
        QCOMPARE(viewer->size(), QSize(520, 480));  // a movie keeps the window's size

        // The next GIF stops and deletes the first movie.
        viewer->showImage(second);
        // No event loop runs between the call and this check, so the old movie must be deleted at
        // once, not through deleteLater().
        QVERIFY(!movie);
        movie = label()->movie();
        QVERIFY(movie);
        // Both files hold the same bytes; only the file name tells the movies apart.
        QCOMPARE(movie->fileName(), second);

        // A still picture in between leaves that movie alive until the next GIF.
        viewer->showImage(capitals);
        // The label has let go of the movie, but the object still exists.
        QVERIFY(movie);
        QVERIFY(!label()->movie());
        QCOMPARE(label()->pixmap(Qt::ReturnByValue).size(),
                 QSize(40, 30));  // "GIF" is not "gif": first frame
        QCOMPARE(viewer->size(), QSize(400, 400));
        viewer->showImage(first);
        QVERIFY(!movie);
    }

    void closeButtonHides() {
        ShowImage* viewer = ShowImage::Instance();
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // The button only has to hide the window; the same instance is shown again by later calls.
        viewer->findChild<QPushButton*>("pushButton_close")->click();
        QVERIFY(!viewer->isVisible());
    }

    // A dark veil in place of the dialog shadow.
    void paintsDarkVeil() {
        ShowImage* viewer = ShowImage::Instance();
        viewer->resize(400, 400);
        // grab() renders the widget itself, not the screen, so the alpha value survives and
        // nothing behind the window mixes in.
        const QImage shot = viewer->grab().toImage();
        const QColor corner = shot.pixelColor(1, 1);
        QCOMPARE(corner.alpha(), 100);
        // The sum is zero only if all three channels are zero, that is, pure black at 100 of 255
        // opacity.
        QCOMPARE(corner.red() + corner.green() + corner.blue(), 0);
    }
};

QTEST_MAIN(TestShowImage)
#include "test_showimage.moc"
