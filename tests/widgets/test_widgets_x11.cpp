#include <QTest>

#include <QGlyphRun>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTextLayout>

#include "basedialog.h"
#include "basetipwidget.h"
#include "windowtranslucency.h"
#include "treepath.h"

namespace {

// Glyph 0 is the font's "missing glyph" box.
bool rendersWithoutBoxes(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 index : run.glyphIndexes()) {
            if (index == 0) return false;
            ++glyphs;
        }
    }
    return glyphs == text.size();
}

int darkPixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) < 110 && qAlpha(image.pixel(x, y)) > 200;
    return n;
}

}  // namespace

// On a real X server: a dialog base with the tip box shown over it. The pictures are kept next to this
// suite in the build tree (tipbox.png, basedialog.png, screen.png) to be looked at.
class TestWidgetsX11 : public QObject {
    Q_OBJECT

private slots:
    void tipOverDialog() {
        if (QGuiApplication::platformName() != "xcb") QFAIL("needs an X server (run under xvfb-run)");

        BaseDialog dialog;
        dialog.setAttribute(Qt::WA_TranslucentBackground);
        dialog.setGeometry(40, 40, 520, 360);
        auto* body = new QWidget(&dialog);
        body->setObjectName("body");
        body->setStyleSheet("#body{background:#f4f6f9;border-radius:6px;}");
        body->setGeometry(10, 8, 500, 338);
        dialog.show();

        BaseTipWidget tip;
        tip.setMessageText("确定要退出教室吗？");
        tip.move(dialog.geometry().center() - QPoint(165, 104));
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        QTest::qWait(200);

        const QImage tipShot = tip.grab().toImage();
        const QImage dialogShot = dialog.grab().toImage();
        QVERIFY(tipShot.save(KV_SCREENSHOT_DIR + "/tipbox.png"));
        QVERIFY(dialogShot.save(KV_SCREENSHOT_DIR + "/basedialog.png"));
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen->grabWindow(0, 0, 0, 600, 440).save(KV_SCREENSHOT_DIR + "/screen.png"));

        // The Chinese texts have real glyphs and ink where they stand.
        QVERIFY(rendersWithoutBoxes("提示", tip.ui->label->font()));
        QVERIFY(rendersWithoutBoxes("确定取消", tip.ui->pushButton_ok->font()));
        QVERIFY(rendersWithoutBoxes("确定要退出教室吗", tip.ui->textEdit_msg->font()));
        QVERIFY(darkPixels(tipShot, tip.ui->label->geometry().translated(
                                        tip.ui->widget_top->mapTo(&tip, QPoint()))) > 10);
        const QRect message(tip.ui->textEdit_msg->mapTo(&tip, QPoint()), tip.ui->textEdit_msg->size());
        QVERIFY(darkPixels(tipShot, message) > 20);

        // With a compositing manager the shadow is transparent at the outer corner and soft grey along the
        // margin; without one (a bare Xvfb) the box is opaque and cut to its card. The card is opaque white.
        if (WindowTranslucency::translucent()) {
            QCOMPARE(qAlpha(tipShot.pixel(0, 0)), 0);
            const int marginAlpha = qAlpha(tipShot.pixel(tip.width() / 2, tip.height() - 10));
            QVERIFY(marginAlpha > 10 && marginAlpha < 255);
        } else {
            QCOMPARE(qAlpha(tipShot.pixel(0, 0)), 255);
            QCOMPARE(tip.mask(), QRegion(WindowTranslucency::body(&tip)));
        }
        const QPoint card = tip.ui->widget_total->mapTo(&tip, QPoint(20, 120));
        QCOMPARE(tipShot.pixelColor(card), QColor(Qt::white));
    }
};

QTEST_MAIN(TestWidgetsX11)
#include "test_widgets_x11.moc"
