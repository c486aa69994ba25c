#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "x11screengrabber.h"

#include "x11testdesk.h"
#include <X11/Xutil.h>

using namespace kvos;
using Method = X11ScreenGrabber::Method;
Q_DECLARE_METATYPE(X11ScreenGrabber::Method)

namespace {
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff,
                   kYellow = 0xffff00;

uint32_t Pixel(const ScreenFrame& frame, int x, int y) {
    uint32_t p;
    memcpy(&p, frame.data + size_t(y) * frame.stride + size_t(x) * 4, 4);
    return p & 0xffffff;
}

// Four horizontal bands (red, green, blue, white from the top) with a yellow strip down the left eighth.
uint32_t PatternAt(int x, int y, int width, int height) {
    static const uint32_t bands[4] = {kRed, kGreen, kBlue, kWhite};
    return x < width / 8 ? kYellow : bands[y * 4 / height];
}
}  // namespace

class TestX11Grab : public QObject {
    Q_OBJECT
    X11TestDesk m_desk;
    QSize m_screen;

    void drawPattern(Window w, const QSize& size) {
        for (int band = 0; band < 4; ++band)
            m_desk.fill(w, QRect(0, band * size.height() / 4, size.width(), size.height() / 4),
                        PatternAt(size.width() - 1, band * size.height() / 4, size.width(), size.height()));
        m_desk.fill(w, QRect(0, 0, size.width() / 8, size.height()), kYellow);
        XSync(m_desk.display(), False);
    }

    // Checks the pattern of a w x h window whose top-left lies at (left, top) of the frame.
    static bool ShowsPattern(const ScreenFrame& frame, int left, int top, int w, int h) {
        for (int y = 2; y < h; y += h / 8)
            for (int x = 1; x < w; x += w / 16)
                if (Pixel(frame, left + x, top + y) != PatternAt(x, y, w, h)) {
                    qWarning("pattern differs at %d,%d: %06x", x, y, Pixel(frame, left + x, top + y));
                    return false;
                }
        return true;
    }

private slots:
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("DISPLAY")) QFAIL("needs an X server (run under xvfb-run)");
        QVERIFY(m_desk.open());
        m_screen = QSize(DisplayWidth(m_desk.display(), DefaultScreen(m_desk.display())),
                         DisplayHeight(m_desk.display(), DefaultScreen(m_desk.display())));
    }

    void cleanup() { m_desk.destroyWindows(); }

    void screenSize() {
        X11ScreenGrabber grabber;
        QVERIFY(grabber.isOpen());
        QCOMPARE(grabber.screenSize(), m_screen);
    }

    void patternLandsInTheRightRows_data() {
        QTest::addColumn<bool>("shm");
        QTest::addColumn<Method>("method");
        QTest::newRow("XShm") << true << Method::Shm;
        QTest::newRow("XGetImage") << false << Method::GetImage;
    }
    void patternLandsInTheRightRows() {
        QFETCH(bool, shm);
        QFETCH(Method, method);
        const QRect where(200, 150, 320, 240);
        drawPattern(m_desk.makeWindow(where), where.size());
        m_desk.movePointer(QPoint(m_screen.width() - 2, m_screen.height() - 2));

        X11ScreenGrabber grabber(shm);
        QCOMPARE(grabber.method(), method);
        ScreenFrame frame;
        QVERIFY(grabber.grabScreen(where, &frame));
        QCOMPARE(QSize(frame.width, frame.height), where.size());
        QCOMPARE(frame.stride, where.width() * 4);
        QCOMPARE(frame.byteSize(), 4 * 320 * 240);
        // Top-down: the first row in memory is the red top band.
        QCOMPARE(Pixel(frame, 100, 0), kRed);
        QCOMPARE(Pixel(frame, 100, 239), kWhite);
        QVERIFY(ShowsPattern(frame, 0, 0, 320, 240));

        // A larger area around it, then a smaller one: the window sits where it is on the screen.
        QVERIFY(grabber.grabScreen(where.adjusted(-16, -10, 16, 10), &frame));
        QCOMPARE(QSize(frame.width, frame.height), QSize(352, 260));
        QVERIFY(ShowsPattern(frame, 16, 10, 320, 240));
        QVERIFY(grabber.grabScreen(QRect(where.x(), where.y() + 60, 64, 60), &frame));
        QCOMPARE(Pixel(frame, 50, 0), kGreen);
        QCOMPARE(Pixel(frame, 10, 59), kYellow);
    }

    void partlyOffScreenIsClippedAndFilled_data() {
        QTest::addColumn<bool>("shm");
        QTest::newRow("XShm") << true;
        QTest::newRow("XGetImage") << false;
    }
    void partlyOffScreenIsClippedAndFilled() {
        QFETCH(bool, shm);
        const QSize size(200, 100);
        drawPattern(m_desk.makeWindow(QRect(QPoint(0, 0), size)), size);
        const Window corner = m_desk.makeWindow(QRect(m_screen.width() - 64, m_screen.height() - 48, 64, 48));
        m_desk.fill(corner, QRect(0, 0, 64, 48), kBlue);
        XSync(m_desk.display(), False);
        m_desk.movePointer(QPoint(m_screen.width() / 2, m_screen.height() / 2));

        X11ScreenGrabber grabber(shm);
        ScreenFrame frame;
        // A region reaching above and left of the screen (a short window at the top edge).
        QVERIFY(grabber.grabScreen(QRect(-40, -140, 320, 240), &frame));
        QCOMPARE(QSize(frame.width, frame.height), QSize(320, 240));
        QVERIFY(ShowsPattern(frame, 40, 140, 200, 100));
        for (const QPoint& p : {QPoint(0, 0), QPoint(39, 200), QPoint(300, 139), QPoint(319, 0)})
            QCOMPARE(Pixel(frame, p.x(), p.y()), 0u);

        // Past the right and bottom edges.
        QVERIFY(grabber.grabScreen(QRect(m_screen.width() - 64, m_screen.height() - 48, 128, 96), &frame));
        QCOMPARE(Pixel(frame, 0, 0), kBlue);
        QCOMPARE(Pixel(frame, 63, 47), kBlue);
        QCOMPARE(Pixel(frame, 64, 10), 0u);
        QCOMPARE(Pixel(frame, 10, 48), 0u);
        QCOMPARE(Pixel(frame, 127, 95), 0u);

        // Wholly off the screen: a black frame of the asked size.
        QVERIFY(grabber.grabScreen(QRect(m_screen.width() + 10, 0, 32, 16), &frame));
        QCOMPARE(QSize(frame.width, frame.height), QSize(32, 16));
        QCOMPARE(Pixel(frame, 31, 15), 0u);

        // And the connection is still sound afterwards.
        QVERIFY(grabber.grabScreen(QRect(0, 0, 200, 100), &frame));
        QVERIFY(ShowsPattern(frame, 0, 0, 200, 100));
    }

    // Set up ahead for more than the screen, then grabbing the whole screen and a smaller part: both
    // read what is there now.
    void grabsAfterPrepare_data() {
        QTest::addColumn<bool>("shm");
        QTest::newRow("XShm") << true;
        QTest::newRow("XGetImage") << false;
    }
    void grabsAfterPrepare() {
        QFETCH(bool, shm);
        X11ScreenGrabber grabber(shm);
        grabber.prepare(QSize());
        grabber.prepare(m_screen + QSize(100, 100));
        const QRect where(120, 80, 320, 240);
        drawPattern(m_desk.makeWindow(where), where.size());
        m_desk.movePointer(QPoint(m_screen.width() - 2, m_screen.height() - 2));

        ScreenFrame frame;
        QVERIFY(grabber.grabScreen(QRect(QPoint(0, 0), m_screen), &frame));
        QCOMPARE(QSize(frame.width, frame.height), m_screen);
        QVERIFY(ShowsPattern(frame, where.x(), where.y(), where.width(), where.height()));
        QVERIFY(grabber.grabScreen(where, &frame));
        QVERIFY(ShowsPattern(frame, 0, 0, where.width(), where.height()));
    }

    void badRequestsFail() {
        X11ScreenGrabber grabber;
        ScreenFrame frame;
        QVERIFY(!grabber.grabScreen(QRect(0, 0, 0, 10), &frame));
        QVERIFY(!grabber.grabScreen(QRect(0, 0, ScreenGrabber::kMaxSide + 1, 10), &frame));
        QVERIFY(!grabber.grabScreen(QRect(0, 0, 10, 10), nullptr));
        QVERIFY(grabber.grabScreen(QRect(0, 0, 10, 10), &frame));

        X11ScreenGrabber nowhere(true, ":4711");
        QVERIFY(!nowhere.isOpen());
        QVERIFY(nowhere.screenSize().isEmpty());
        QVERIFY(!nowhere.grabScreen(QRect(0, 0, 10, 10), &frame));
        QVERIFY(!nowhere.grabWindow(m_desk.root(), QSize(10, 10), &frame));
    }

    void cursorIsDrawnAtItsHotSpot() {
        const QRect where(400, 300, 200, 200);
        const Window w = m_desk.makeWindow(where);
        m_desk.fill(w, QRect(0, 0, 200, 200), kBlue);
        const Cursor cursor = m_desk.setRedCursor(w);  // 16x16, hot spot at its centre
        m_desk.movePointer(where.topLeft() + QPoint(100, 100));

        X11ScreenGrabber grabber;
        ScreenFrame frame;
        QVERIFY(grabber.grabScreen(where, &frame));
        QCOMPARE(Pixel(frame, 92, 92), kRed);
        QCOMPARE(Pixel(frame, 107, 107), kRed);
        QCOMPARE(Pixel(frame, 91, 100), kBlue);
        QCOMPARE(Pixel(frame, 100, 108), kBlue);
        // Cut by the frame's edge when the pointer is near it.
        QVERIFY(grabber.grabScreen(QRect(where.x() + 95, where.y() + 95, 10, 10), &frame));
        QCOMPARE(Pixel(frame, 0, 0), kRed);
        QCOMPARE(Pixel(frame, 9, 9), kRed);

        XUndefineCursor(m_desk.display(), w);
        XFreeCursor(m_desk.display(), cursor);
    }

    void windowContentUnderAnotherWindow() {
        const QRect where(100, 600, 160, 120);
        const Window w = m_desk.makeWindow(where);
        m_desk.movePointer(QPoint(m_screen.width() - 2, 2));
        X11ScreenGrabber grabber;
        ScreenFrame frame;
        // The first grab puts the window offscreen; what it draws from then on is kept even where covered.
        QVERIFY(grabber.grabWindow(w, where.size(), &frame));
        drawPattern(w, where.size());
        const Window cover = m_desk.makeWindow(QRect(where.topLeft(), QSize(100, 70)));
        m_desk.fill(cover, QRect(0, 0, 100, 70), kBlue);
        XSync(m_desk.display(), False);

        QVERIFY(grabber.grabScreen(where, &frame));
        QCOMPARE(Pixel(frame, 10, 10), kBlue);  // the screen shows the cover...
        QVERIFY(grabber.grabWindow(w, where.size(), &frame));
        QCOMPARE(QSize(frame.width, frame.height), where.size());
        QVERIFY(ShowsPattern(frame, 0, 0, 160, 120));  // ...the window's content does not

        // Asked for more than the window has: the rest is black.
        QVERIFY(grabber.grabWindow(w, QSize(200, 130), &frame));
        QVERIFY(ShowsPattern(frame, 0, 0, 160, 120));
        QCOMPARE(Pixel(frame, 170, 10), 0u);
        QCOMPARE(Pixel(frame, 10, 125), 0u);

        // Hidden or gone: refused, and the grabber carries on.
        XUnmapWindow(m_desk.display(), cover);
        XSync(m_desk.display(), False);
        QVERIFY(!grabber.grabWindow(cover, QSize(10, 10), &frame));
        XDestroyWindow(m_desk.display(), cover);
        m_desk.forget(cover);
        XSync(m_desk.display(), False);
        QVERIFY(!grabber.grabWindow(cover, QSize(10, 10), &frame));
        QVERIFY(grabber.grabWindow(w, where.size(), &frame));
        XDestroyWindow(m_desk.display(), w);
        m_desk.forget(w);
        XSync(m_desk.display(), False);
        QVERIFY(!grabber.grabWindow(w, where.size(), &frame));
        QVERIFY(grabber.grabScreen(where, &frame));
    }

    void grabbersOnSeveralThreads() {
        const QRect where(600, 100, 256, 128);
        drawPattern(m_desk.makeWindow(where), where.size());
        m_desk.movePointer(QPoint(2, m_screen.height() - 2));
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                X11ScreenGrabber grabber(i % 2 == 0);
                ScreenFrame frame;
                for (int n = 0; n < 10; ++n)
                    if (grabber.grabScreen(where, &frame) && ShowsPattern(frame, 0, 0, 256, 128)) ++good;
            });
        for (auto& t : threads) t.join();
        QCOMPARE(good.load(), 40);
    }

    // Workers' connections come and go while others grab through the same extensions (as when a share
    // stops and the next starts): no record of a closed connection may be used by another.
    void grabbersComeAndGoWhileOthersGrab() {
        const QRect where(600, 100, 256, 128);
        drawPattern(m_desk.makeWindow(where), where.size());
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&] {
                for (int n = 0; n < 25; ++n) {
                    X11ScreenGrabber grabber;
                    ScreenFrame frame;
                    if (grabber.grabScreen(where, &frame) && ShowsPattern(frame, 0, 0, 256, 128)) ++good;
                }
            });
        for (auto& t : threads) t.join();
        QCOMPARE(good.load(), 150);
    }
};

QTEST_GUILESS_MAIN(TestX11Grab)
#include "test_x11grab.moc"
