/*
 * Exercises the picture label against a local HTTP server: a URL is turned into a cache file name,
 * a cached file is shown at once, and otherwise the picture is downloaded, stored and put into the
 * style sheet. The tests follow this through three helpers: Style gives the expected style sheet,
 * CacheFile the expected path, and Downloading tells whether a request is still open. Server and
 * work directory are members shared by all tests, so a picture fetched by one can already be
 * cached for the next; tests that count or hold requests therefore use paths of their own.
 */
#include <QBuffer>
#include <QContextMenuEvent>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "boundedpicture.h"
#include "pictureserver.h"
#include "pictureservice.h"

#include "recpictoround.h"
#include "tempworkdir.h"

namespace {

// Compared as a whole string with the label's style sheet, so even a changed space in the label's
// format fails the tests.
QString Style(const QString& path) { return QString("border-radius:2px;border-image: url(%1);").arg(path); }
// The name keeps the URL's suffix and then gets ".png" as well: a URL ending in .jpg gives
// "./icon/<hash>.jpg.png", and "./icon/<hash>.jpg_Inittal.png" at full size. The path is relative
// to the current directory. The spelling of the marker has to match the label's.
QString CacheFile(const QString& url, bool fullSize = false) {
    return "./icon/" + RecPicToRound::urlFileBaseName(url) + (fullSize ? "_Inittal" : "") + ".png";
}
// The label holds a network manager as a child while a download runs, so its absence serves as the
// sign that all downloads are finished, failed ones included.
bool Downloading(const RecPicToRound& label) { return label.findChild<QNetworkAccessManager*>() != nullptr; }

}  // namespace

class TestRecPicToRound : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    PictureServer m_server;

private slots:
    void initTestCase() {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        ServePictures(m_server, "UserCentreUrl");
        // Larger than the 40 x 40 labels and not square, so a fitted copy and a full-size copy can
        // be told apart by their size.
        m_server.setBody("/u1/face.png", PictureServer::png(Qt::red, QSize(64, 48)));
        m_server.setBody("/u2/face.png", PictureServer::png(Qt::blue, QSize(64, 48)));
        m_server.setBody("/b.png", PictureServer::png(Qt::green, QSize(20, 20)));
        m_server.setBody("/c.png", PictureServer::png(Qt::cyan, QSize(20, 20)));
        m_server.setBody("/slow/a.png", PictureServer::png(Qt::yellow, QSize(20, 20)));
        m_server.setBody("/notpic.png", "hello, not a picture");
        // A valid small PNG with padding behind it: the total exceeds the limit by the length of
        // the PNG, so the body size is the reason to refuse it, not its content.
        m_server.setBody("/huge.png", PictureServer::png(Qt::red, QSize(4, 4)) +
                                          QByteArray(int(kMaxPictureBodyBytes), '\0'));
        // Only one pixel over the side limit and just 2 high, so the body stays small and the
        // width alone decides.
        m_server.setBody("/wide.png", PictureServer::png(Qt::red, QSize(kMaxPictureSide + 1, 2)));
    }

    // The cache name is a hash of the whole URL with the picture's suffix: only the same URL shares
    // a file, and no URL can name a path of its own choice.
    void cacheName_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("jpg") << "http://h/u/a1b2.jpg"
                             << ".jpg";
        QTest::newRow("two dots") << "http://h/u/face.big.png"
                                  << ".png";
        // The suffix is found after query and fragment are cut off; the slash in "1/2" must not
        // pass for a path separator.
        QTest::newRow("query cut, lower case") << "http://h/u/a1b2.JPG?size=1/2#top"
                                               << ".jpg";
        QTest::newRow("no suffix") << "http://h/u/avatar"
                                   << "";
        QTest::newRow("plain account id") << "10086"
                                          << "";
        // The last path segment has no dot, and the dots of the ".." segments must not be taken
        // for a suffix.
        QTest::newRow("dot dot") << "http://h/u/../../etc/passwd"
                                 << "";
        QTest::newRow("escaped slashes") << "http://h/u/x.png%2F..%2F..%2Fy"
                                         << "";
        QTest::newRow("backslashes") << "http://h/u/a\\..\\..\\b.png"
                                     << ".png";
        // A suffix of 15 letters is dropped and not shortened, so the name is the bare hash.
        QTest::newRow("long suffix") << "http://h/u/x.superlongsuffix"
                                     << "";
    }
    void cacheName() {
        QFETCH(QString, url);
        QFETCH(QString, suffix);
        const QString name = RecPicToRound::urlFileBaseName(url);
        QVERIFY2(QRegularExpression("^[0-9a-f]{64}" + QRegularExpression::escape(suffix) + "$")
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        // The same URL must give the same name on each call, otherwise a stored picture would not
        // be found again.
        QCOMPARE(RecPicToRound::urlFileBaseName(url), name);
        // In the row with a query and fragment the extra letter lands in the fragment, and the
        // name still has to change: the hash covers the parts that the suffix search cuts off.
        QVERIFY(RecPicToRound::urlFileBaseName(url + "x") != name);
    }

    void cacheNameSeparatesAlikeUrls() {
        const QString a = RecPicToRound::urlFileBaseName("http://h/u1/face.png");
        const QString b = RecPicToRound::urlFileBaseName("http://h/u2/face.png");
        QVERIFY(a != b);
        QVERIFY(a.endsWith(".png") && b.endsWith(".png"));
        // An empty URL gives an empty name, not the hash of an empty string.
        QVERIFY(RecPicToRound::urlFileBaseName("").isEmpty());
    }

    void cachedFileIsShownWithoutDownload() {
        const QString url = m_server.url("/cached/face.png");
        // Both sizes are put in place beforehand, with "./" removed from the path. The server has
        // no picture at this address, so the label can only get it from the cache.
        m_work.write(CacheFile(url).mid(2), PictureServer::png(Qt::gray, QSize(8, 8)));
        m_work.write(CacheFile(url, true).mid(2), PictureServer::png(Qt::gray, QSize(8, 8)));

        RecPicToRound label;
        label.setHeadImage(url, false);
        QCOMPARE(label.styleSheet(), Style(CacheFile(url)));
        label.setHeadImage(url, true);
        QCOMPARE(label.styleSheet(), Style(CacheFile(url, true)));
        QVERIFY(!Downloading(label));
        QCOMPARE(m_server.requests("/cached/face.png"), 0);
    }

    // Two users whose URLs end alike get their own pictures; the full-size copy is kept apart.
    void downloadStoresUnderUrlName() {
        const QString u1 = m_server.url("/u1/face.png");
        const QString u2 = m_server.url("/u2/face.png");
        RecPicToRound first, second;
        first.resize(40, 40);
        second.resize(40, 40);
        first.setHeadImage(u1, false);
        second.setHeadImage(u2, false);
        // Holds as soon as setHeadImage returns, before the event loop has run; the tests that
        // expect no download rely on this when they check without waiting.
        QVERIFY(Downloading(first));
        QTRY_COMPARE(first.styleSheet(), Style(CacheFile(u1)));
        QTRY_COMPARE(second.styleSheet(), Style(CacheFile(u2)));
        QTRY_VERIFY(!Downloading(first) && !Downloading(second));

        const QImage red(CacheFile(u1)), blue(CacheFile(u2));
        // The 64 x 48 picture is stored at the label's size, without keeping its proportions.
        QCOMPARE(red.size(), QSize(40, 40));
        QCOMPARE(QColor(red.pixel(20, 20)), QColor(Qt::red));
        QCOMPARE(QColor(blue.pixel(20, 20)), QColor(Qt::blue));

        RecPicToRound again;
        again.setHeadImage(u1, false);
        QCOMPARE(again.styleSheet(), Style(CacheFile(u1)));
        // The second label was served from the file, so the count is still 1. It is read before
        // the full-size request below, which looks for a different file.
        QCOMPARE(m_server.requests("/u1/face.png"), 1);

        RecPicToRound full;
        full.resize(40, 40);
        full.setHeadImage(u1, true);
        QTRY_COMPARE(full.styleSheet(), Style(CacheFile(u1, true)));
        QCOMPARE(QImage(CacheFile(u1, true)).size(), QSize(64, 48));
        // Storing the full-size copy must not overwrite the small one.
        QCOMPARE(QImage(CacheFile(u1)).size(), QSize(40, 40));
    }

    void onlyHttpIsDownloaded_data() {
        QTest::addColumn<QString>("url");
        // The file exists and is a valid picture, so the "file" and "bare path" rows can be
        // refused only for the kind of address.
        const QString local = m_work.write("outside/pic.png", PictureServer::png(Qt::red, QSize(8, 8)));
        QTest::newRow("file") << QUrl::fromLocalFile(local).toString();
        QTest::newRow("ftp") << "ftp://127.0.0.1:1/u1/face.png";
        QTest::newRow("data") << "data:image/png;base64," +
                                     QString::fromLatin1(PictureServer::png(Qt::red, QSize(4, 4)).toBase64());
        QTest::newRow("bare path") << local;
        QTest::newRow("qrc") << "qrc:/x.png";
    }
    void onlyHttpIsDownloaded() {
        QFETCH(QString, url);
        RecPicToRound label;
        // A recognisable style sheet set beforehand shows afterwards whether the label was
        // touched.
        label.setStyleSheet("color:red;");
        label.setHeadImage(url, false);
        QVERIFY(!Downloading(label));
        QCOMPARE(label.styleSheet(), QString("color:red;"));
        QVERIFY(!QFile::exists(CacheFile(url)));
    }

    void failedDownloadLeavesLabel_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("not found") << m_server.url("/missing.png");
        QTest::newRow("not a picture") << m_server.url("/notpic.png");
        QTest::newRow("body over the bound") << m_server.url("/huge.png");
        QTest::newRow("too wide") << m_server.url("/wide.png");
        // Port 0 lets the system pick a free port. The server is closed when this function
        // returns, so by the time the row runs nothing listens there and the connection is
        // refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        // A configured service that does not answer.
        const QString refused = QString("http://127.0.0.1:%1/").arg(closed.serverPort());
        // The address must be configured, or the label would not try it at all and the test's
        // check that a download started would fail.
        ServiceConfig::Instance().Set("AvatarBaseUrl", refused);
        QTest::newRow("refused") << refused + "x.png";
    }
    void failedDownloadLeavesLabel() {
        QFETCH(QString, url);
        RecPicToRound label;
        label.resize(20, 20);
        label.setStyleSheet("color:red;");
        label.setHeadImage(url, false);
        // Makes sure a request really began, so that the unchanged label below is the result of a
        // failed download.
        QVERIFY(Downloading(label));
        QTRY_VERIFY(!Downloading(label));
        QCOMPARE(label.styleSheet(), QString("color:red;"));
        QVERIFY(!QFile::exists(CacheFile(url)));

        // The same label must still work after a failure. Later rows may find this picture already
        // cached, and the comparison accepts either source.
        const QString good = m_server.url("/b.png");
        label.setHeadImage(good, false);
        QTRY_COMPARE(label.styleSheet(), Style(CacheFile(good)));
    }

    // An address on a host the configuration does not name is not contacted.
    void unconfiguredHostNotContacted() {
        RecPicToRound label;
        label.setStyleSheet("color:red;");
        const int before = m_server.requests();
        // Under its other name the host would still lead to this server, so a request would show
        // in the count. The changed host also changes the cache name, so a stored copy of b.png
        // cannot answer instead.
        label.setHeadImage(QString(m_server.url("/b.png")).replace("127.0.0.1", "localhost"), false);
        QVERIFY(!Downloading(label));
        // Gives a stray request time to arrive before the count is compared.
        QTest::qWait(50);
        QCOMPARE(m_server.requests(), before);
        QCOMPARE(label.styleSheet(), QString("color:red;"));
    }

    // A slow older download is still cached under its own name but does not replace the newer picture.
    void newerRequestWins() {
        const QString slow = m_server.url("/slow/a.png");
        const QString fast = m_server.url("/c.png");
        // Held before the label asks, so the reply cannot slip through first.
        m_server.hold("/slow/a.png");
        RecPicToRound label;
        label.resize(20, 20);
        label.setHeadImage(slow, false);
        // The slow request must have reached the server before the second one starts, or the order
        // under test would be left to chance.
        QTRY_COMPARE(m_server.requests("/slow/a.png"), 1);
        label.setHeadImage(fast, false);
        QTRY_COMPARE(label.styleSheet(), Style(CacheFile(fast)));
        // The newer picture is already shown while the older request is still open.
        QVERIFY(Downloading(label));

        m_server.release("/slow/a.png");
        QTRY_VERIFY(!Downloading(label));
        QCOMPARE(QColor(QImage(CacheFile(slow)).pixel(5, 5)), QColor(Qt::yellow));
        QCOMPARE(label.styleSheet(), Style(CacheFile(fast)));
    }

    void cornersAreRounded() {
        // The picture has exactly the label's size, so no scaling blurs the pixels checked below.
        const QString path = m_work.write("pictures/red.png", PictureServer::png(Qt::red, QSize(40, 40)));
        QWidget parent;
        parent.setStyleSheet("background:white;");
        parent.resize(60, 60);
        RecPicToRound label(&parent);
        label.setGeometry(10, 10, 40, 40);
        label.setHeadImagePath(path);
        QCOMPARE(label.styleSheet(), Style(path));
        parent.show();
        const QImage shot = parent.grab().toImage();
        const QColor red(Qt::red);
        QCOMPARE(QColor(shot.pixel(30, 30)), red);  // middle
        QCOMPARE(QColor(shot.pixel(30, 10)), red);  // top edge
        QCOMPARE(QColor(shot.pixel(10, 30)), red);  // left edge
        // The label covers 10 to 49 in both directions. Its corner pixels are only required not to
        // be pure red, since smoothing may blend them with the white behind.
        for (const QPoint corner : {QPoint(10, 10), QPoint(49, 10), QPoint(10, 49), QPoint(49, 49)})
            QVERIFY2(QColor(shot.pixel(corner)) != red,
                     qPrintable(QString("%1,%2").arg(corner.x()).arg(corner.y())));
    }

    void pixmapIsFittedToLabel() {
        QImage source(60, 60, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        QPainter painter(&source);
        painter.fillRect(0, 0, 30, 60, Qt::red);
        painter.fillRect(30, 20, 30, 40, Qt::blue);
        painter.end();

        RecPicToRound label;
        // 60 x 60 is squeezed to 30 x 20, so x is halved and y divided by three: (26, 15) shows
        // source (52, 45), which is blue, and (26, 1) shows (52, 3), which was left transparent.
        label.resize(30, 20);
        label.setHeadPixmap(QPixmap::fromImage(source), QPixmap(), true);
        const QImage shown = label.pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(shown.size(), QSize(30, 20));
        QCOMPARE(QColor(shown.pixel(3, 10)), QColor(Qt::red));
        QCOMPARE(QColor(shown.pixel(26, 15)), QColor(Qt::blue));
        QCOMPARE(qAlpha(shown.pixel(26, 1)), 0);  // transparency survives
    }

    void leftClickOnlyAndNoMenu() {
        RecPicToRound label;
        label.resize(20, 20);
        QSignalSpy clicked(&label, &RecPicToRound::signal_clicked);
        // Only releases are sent, without a press: the signal hangs on the release, and of the
        // three buttons just the left one counts.
        QTest::mouseRelease(&label, Qt::LeftButton);
        QTest::mouseRelease(&label, Qt::RightButton);
        QTest::mouseRelease(&label, Qt::MiddleButton);
        QCOMPARE(clicked.count(), 1);

        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5));
        // A new event starts out accepted, so the flag is cleared first; finding it set afterwards
        // shows that the label took the event.
        menu.ignore();
        QApplication::sendEvent(&label, &menu);
        QVERIFY(menu.isAccepted());
        QVERIFY(!QApplication::activePopupWidget());
    }
};

QTEST_MAIN(TestRecPicToRound)
#include "test_recpictoround.moc"
