/*
 * Checks the arithmetic of screen capture with no display: requested areas are cut to the screen,
 * a cursor is blended into a 32-bit frame, and desktop pictures are filled and darkened. A fake
 * grabber stands in for the screen and paints each successful grab in a colour derived from its
 * running number, so a pixel tells both where a grab landed and which grab made it. Screen and
 * window grabs share that count, which makes the order of calls within a test matter. Each test
 * builds its own grabber, so numbering starts again at 1.
 */
#include <QTest>

#include <cstring>

#include "cursorblender.h"
#include "desktoppicture.h"
#include "fakescreengrabber.h"
#include "grabclip.h"

using namespace kvos;

namespace {
// The stride is in bytes, not pixels. Copying the four bytes avoids a misaligned read, and the
// mask drops the top byte so that comparisons look at colour alone.
uint32_t Pixel(const uint8_t* frame, int stride, int x, int y) {
    uint32_t p;
    memcpy(&p, frame + y * stride + x * 4, 4);
    return p & 0xffffff;
}
}  // namespace

class TestScreenMath : public QObject {
    Q_OBJECT

private slots:
    // Rows for clipping() against a 1920x1080 screen: source is the part of the area that is on
    // the screen, and offset is where that part begins inside the requested area.
    void clipping_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("source");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("clipped");
        const QRect none;
        QTest::newRow("inside") << QRect(100, 100, 1000, 600) << QRect(100, 100, 1000, 600) << QPoint(0, 0)
                                << false;
        QTest::newRow("whole screen")
            << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1080) << QPoint(0, 0) << false;
        // 140 of the 240 rows lie above the screen, so 100 remain and they start at row 140 of the
        // result.
        QTest::newRow("above the top")
            << QRect(0, -140, 320, 240) << QRect(0, 0, 320, 100) << QPoint(0, 140) << true;
        QTest::newRow("left of the screen")
            << QRect(-8, 10, 100, 50) << QRect(0, 10, 92, 50) << QPoint(8, 0) << true;
        // 1920 - 1800 leaves 120 columns. A cut on the right or bottom does not move the start, so
        // the offset stays 0.
        QTest::newRow("past the right edge")
            << QRect(1800, 0, 320, 240) << QRect(1800, 0, 120, 240) << QPoint(0, 0) << true;
        QTest::newRow("past the bottom")
            << QRect(0, 1000, 64, 100) << QRect(0, 1000, 64, 80) << QPoint(0, 0) << true;
        QTest::newRow("around the screen")
            << QRect(-10, -20, 1940, 1120) << QRect(0, 0, 1920, 1080) << QPoint(10, 20) << true;
        // Column 1919 is the last on the screen, so an area starting at 1920 only touches the edge
        // and shares no pixel with it.
        QTest::newRow("right of the screen") << QRect(1920, 0, 64, 64) << none << QPoint(0, 0) << true;
        QTest::newRow("far away") << QRect(-2147483000, -2147483000, 8000, 8000) << none << QPoint(0, 0)
                                  << true;
        // 2147480000 + 8000 is beyond the largest int, 2147483647, and the expected answer is
        // still an empty source.
        QTest::newRow("wrapping edge") << QRect(2147480000, 0, 8000, 10) << none << QPoint(0, 0) << true;
    }
    void clipping() {
        QFETCH(QRect, area);
        QFETCH(QRect, source);
        QFETCH(QPoint, offset);
        QFETCH(bool, clipped);
        const GrabClip clip = GrabClip::compute(area, QSize(1920, 1080));
        QCOMPARE(clip.source, source);
        // With nothing on the screen there is nothing to place, so the offset in those rows
        // carries no meaning.
        if (!source.isEmpty()) QCOMPARE(clip.offset, offset);
        QCOMPARE(clip.clipped, clipped);
    }

    void cursorBlending() {
        // 8x4 frame of blue; a 3x2 cursor: opaque red, half-transparent white, transparent.
        const int w = 8, h = 4, stride = w * 4;
        std::vector<uint8_t> frame(stride * h);
        // Blue is the lowest byte in memory, which a little-endian read turns into 0x0000ff.
        for (int i = 0; i < w * h; ++i) memcpy(&frame[i * 4], "\xff\x00\x00\x00", 4);
        CursorImage cursor;
        cursor.width = 3;
        cursor.height = 2;
        // Colours are premultiplied by alpha, so half-transparent white is 0x80 in every channel.
        // Both rows of the cursor are the same.
        cursor.argb = {0xffff0000, 0x80808080, 0x00000000, 0xffff0000, 0x80808080, 0x00000000};
        CursorBlender::draw(frame.data(), stride, w, h, cursor, 2, 1);
        QCOMPARE(Pixel(frame.data(), stride, 2, 1), 0xff0000u);
        // Red and green get 128 from the cursor and 0 from the frame. Blue gets 128 + 127 = 255.
        QCOMPARE(Pixel(frame.data(), stride, 3, 2),
                 0x8080ffu);  // blue keeps 255 * 127 / 255 under 0x80 of white
        QCOMPARE(Pixel(frame.data(), stride, 4, 1), 0x0000ffu);
        QCOMPARE(Pixel(frame.data(), stride, 1, 1), 0x0000ffu);
        QCOMPARE(Pixel(frame.data(), stride, 2, 3), 0x0000ffu);

        // Partly and wholly outside the frame: only the inside part is touched (ASan watches the rest).
        CursorBlender::draw(frame.data(), stride, w, h, cursor, -1, -1);
        // Drawn at -1, -1, the cursor's pixel 1, 1 lands on 0, 0, which is the half-transparent
        // white over untouched blue.
        QCOMPARE(Pixel(frame.data(), stride, 0, 0), 0x8080ffu);
        CursorBlender::draw(frame.data(), stride, w, h, cursor, 7, 3);
        QCOMPARE(Pixel(frame.data(), stride, 7, 3), 0xff0000u);
        std::vector<uint8_t> unchanged = frame;
        // The first four positions miss the frame by exactly one step: 8 and 4 are its width and
        // height, -3 and -2 the negated cursor size. The last puts x near the lowest int, where
        // careless arithmetic would overflow.
        for (const QPoint& at :
             {QPoint(8, 0), QPoint(0, 4), QPoint(-3, 0), QPoint(0, -2), QPoint(-2147483647, 5)})
            CursorBlender::draw(frame.data(), stride, w, h, cursor, at.x(), at.y());
        QCOMPARE(frame, unchanged);
        cursor.argb.pop_back();  // fewer pixels than its size says: nothing drawn
        // Opaque red would show at 0, 0, so an unchanged frame proves that the whole draw was
        // skipped, not just the absent pixel.
        CursorBlender::draw(frame.data(), stride, w, h, cursor, 0, 0);
        QCOMPARE(frame, unchanged);
    }

    void fakeGrabberClipsLikeTheRealOne() {
        FakeScreenGrabber grabber(QSize(100, 50));
        ScreenFrame frame;
        // Only columns 90 to 99 and rows 0 to 4 of the request are on the 100x50 screen. They land
        // in columns 0 to 9 and rows 5 to 9 of the frame, and the checks below probe both sides of
        // those borders.
        QVERIFY(grabber.grabScreen(QRect(90, -5, 20, 10), &frame));
        QCOMPARE(QSize(frame.width, frame.height), QSize(20, 10));
        QCOMPARE(frame.stride, 80);
        const uint32_t colour = FakeScreenGrabber::colourOfGrab(1);
        QCOMPARE(Pixel(frame.data, frame.stride, 0, 5), colour);
        QCOMPARE(Pixel(frame.data, frame.stride, 9, 9), colour);
        QCOMPARE(Pixel(frame.data, frame.stride, 10, 5), 0u);
        QCOMPARE(Pixel(frame.data, frame.stride, 0, 4), 0u);
        QVERIFY(grabber.grabWindow(42, QSize(8, 8), &frame));
        QCOMPARE(Pixel(frame.data, frame.stride, 7, 7), FakeScreenGrabber::colourOfGrab(2));
        grabber.setFailing(true);
        QVERIFY(!grabber.grabScreen(QRect(0, 0, 8, 8), &frame));
        QVERIFY(!grabber.grabScreen(QRect(0, 0, 0, 8), &frame));
        // One successful and two refused requests: the fake records a screen grab even when it
        // fails.
        QCOMPARE(grabber.screenGrabs().size(), 3);
        QCOMPARE(grabber.windowGrabs(), QList<WId>{42});
    }

    // Prepared pictures are grabbed into in place, so the first capture makes no buffer; the shaded one
    // keeps keep / 255 of every channel; a failed grab leaves both black.
    void desktopPictureIntoPreparedBuffers() {
        const QSize screen(64, 48);
        FakeScreenGrabber grabber(screen);
        QImage picture, shaded;
        prepareDesktopPicture(grabber, screen, &picture, &shaded);
        QCOMPARE(grabber.preparedAreas(), QList<QSize>{screen});
        QVERIFY(grabber.screenGrabs().isEmpty());
        for (const QImage* image : {&picture, &shaded}) {
            QCOMPARE(image->size(), screen);
            QCOMPARE(image->pixel(63, 47), qRgb(0, 0, 0));
        }
        // constBits() does not detach the image, so these addresses can later show that the grab
        // wrote into the same buffers.
        const uchar* pictureBits = picture.constBits();
        const uchar* shadedBits = shaded.constBits();

        QVERIFY(grabDesktopPicture(grabber, screen, "test", &picture, &shaded, 155));
        QCOMPARE(picture.constBits(), pictureBits);
        QCOMPARE(shaded.constBits(), shadedBits);
        QCOMPARE(picture.pixel(10, 10), 0xff000000u | FakeScreenGrabber::colourOfGrab(1));  // 0x20 grey
        QCOMPARE(shaded.pixel(10, 10), qRgb(19, 19, 19));                                   // 32 * 155 / 255

        grabber.setFailing(true);
        // Both pictures still hold the earlier grab here, so black pixels mean that the failure
        // cleared them.
        QVERIFY(!grabDesktopPicture(grabber, screen, "test", &picture, &shaded, 155));
        QCOMPARE(picture.pixel(10, 10), qRgb(0, 0, 0));
        QCOMPARE(shaded.pixel(10, 10), qRgb(0, 0, 0));

        // No screen: a black dot, and nothing asked of the grabber.
        prepareDesktopPicture(grabber, QSize(), &picture);
        QCOMPARE(picture.size(), QSize(1, 1));
        QCOMPARE(grabber.preparedAreas().size(), 1);
    }

    void factoryIsUsed() {
        ScreenGrabber::setFactory([] { return std::make_unique<FakeScreenGrabber>(QSize(640, 480)); });
        auto grabber = ScreenGrabber::create();
        QCOMPARE(grabber->screenSize(), QSize(640, 480));
        // The factory is shared by the whole process, so it is removed before anything else can
        // create a fake through it.
        ScreenGrabber::setFactory(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestScreenMath)
#include "test_screenmath.moc"
