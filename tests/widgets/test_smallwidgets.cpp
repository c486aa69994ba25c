/*
 * Tests two small pieces on their own: a popup that shows an error text, and an item delegate that
 * can paint nothing, only a fill, or the text. The popup is checked through its label and by a
 * click outside it. The delegate paints a one-item model straight onto an image, without a view,
 * and single pixels are then compared with the expected colours.
 */
#include <QTest>

#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>

#include "errorhint.h"
#include "nofocusdelegate.h"

class TestSmallWidgets : public QObject {
    Q_OBJECT

private slots:
    void errorHint() {
        ErrorHint hint;
        QCOMPARE(hint.size(), QSize(205, 40));
        QVERIFY(hint.windowFlags().testFlag(Qt::Popup));
        QVERIFY(hint.testAttribute(Qt::WA_TranslucentBackground));
        auto* content = hint.findChild<QLabel*>("label_content");
        QVERIFY(content);
        QVERIFY(content->text().isEmpty());
        hint.setHintText("昵称不能为空");
        QCOMPARE(content->text(), QString("昵称不能为空"));
    }

    // Being a popup, the hint goes away at the next click outside it.
    void errorHintClosesOnOutsideClick() {
        QWidget form;
        form.setGeometry(100, 100, 400, 300);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ErrorHint hint;
        hint.move(150, 150);
        hint.show();
        QTRY_VERIFY(hint.isVisible());
        // An open popup grabs the mouse, so the click is sent to its own window with a point
        // outside it. (300, 200) lies beyond its 205 x 40 area; on screen that is (450, 350),
        // still over the form.
        QTest::mouseClick(hint.windowHandle(), Qt::LeftButton, {}, QPoint(300, 200));
        QTRY_VERIFY(!hint.isVisible());
    }

    // With both flags set, painting nothing wins over the fill. The fill shows only for a selected
    // item.
    void delegate_data() {
        QTest::addColumn<bool>("paintNothing");
        QTest::addColumn<bool>("fillOnly");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("background");  // colour of a spot away from the text
        QTest::addColumn<bool>("text");
        const QColor white(Qt::white), blue(0x1a, 0x6f, 0xe3), highlight(Qt::darkGreen);
        QTest::newRow("nothing, selected") << true << false << true << white << false;
        QTest::newRow("both flags") << true << true << true << white << false;
        QTest::newRow("fill only, selected") << false << true << true << blue << false;
        QTest::newRow("fill only, not selected") << false << true << false << white << false;
        QTest::newRow("text, not selected") << false << false << false << white << true;
        // The text is drawn with the unchanged option, so the palette's highlight covers the blue.
        QTest::newRow("text, selected") << false << false << true << highlight << true;
    }
    void delegate() {
        QFETCH(bool, paintNothing);
        QFETCH(bool, fillOnly);
        QFETCH(bool, selected);
        QFETCH(QColor, background);
        QFETCH(bool, text);

        QStandardItemModel model;
        model.appendRow(new QStandardItem("WWWW"));
        NoFocusDelegate delegate(nullptr, paintNothing, fillOnly);

        QImage image(160, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        // The focus state is set in every row; without it no focus frame could appear and the
        // corner checks would prove nothing.
        option.state = QStyle::State_Enabled | QStyle::State_HasFocus;
        if (selected) option.state |= QStyle::State_Selected;
        // Fixed colours keep the expected pixels independent of the desktop's theme.
        option.palette.setColor(QPalette::Highlight, Qt::darkGreen);
        option.palette.setColor(QPalette::HighlightedText, Qt::white);
        option.palette.setColor(QPalette::Text, Qt::black);
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0, 0));
        }

        // The text is aligned left, so a spot 10 pixels from the right edge shows only the
        // background.
        QCOMPARE(image.pixelColor(150, 12), background);
        // No focus frame: the outermost pixels stay the background.
        QCOMPARE(image.pixelColor(0, 0), background);
        QCOMPARE(image.pixelColor(159, 23), background);
        // Counts pixels in the left half that differ from the background. Any count above zero
        // means text, because the exact number depends on the font.
        int textPixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 80; ++x) textPixels += image.pixelColor(x, y) != background;
        QCOMPARE(textPixels > 0, text);
    }
};

QTEST_MAIN(TestSmallWidgets)
#include "test_smallwidgets.moc"
