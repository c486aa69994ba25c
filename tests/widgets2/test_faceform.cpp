/*
 * Runs the emoticon picker the way a user meets it: each test builds its own form, finds the
 * widgets inside it by type or object name, and reads the outcome from widget state or from a spy
 * on signal_imagePath. Tests that click or scroll first put the form on screen through ShowAt.
 * Because the lookups go by name, renaming a child of the form breaks them.
 */
#include <QButtonGroup>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "faceform.h"

namespace {

QScrollBar* ThinBar(FaceForm& form) { return form.findChild<QScrollBar*>("verticalScrollBar"); }
QScrollBar* AreaBar(FaceForm& form) {
    return form.findChild<QScrollArea*>("scrollArea")->verticalScrollBar();
}

// Waits for exposure so that later clicks and wheel turns meet a window that is on screen. The
// return type has to stay void, because QVERIFY leaves a function with a bare return.
void ShowAt(FaceForm& form) {
    form.move(100, 100);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

}  // namespace

class TestFaceForm : public QObject {
    Q_OBJECT

private slots:
    // The grid follows the table: button id = index, ten to a row, each showing its own emoticon.
    void gridInTableOrder() {
        FaceForm form;
        QButtonGroup* group = form.findChild<QButtonGroup*>();
        QVERIFY(group);
        QCOMPARE(group->buttons().size(), 124);
        auto* grid =
            qobject_cast<QGridLayout*>(form.findChild<QWidget*>("scrollAreaWidgetContents_face")->layout());
        QVERIFY(grid);
        // 124 buttons at ten to a row fill rows 0 to 11 and leave four for row 12, hence 13 rows;
        // id 123 sits at row 123 / 10 = 12, column 3.
        QCOMPARE(grid->rowCount(), 13);
        QCOMPARE(grid->columnCount(), 10);
        for (int id = 0; id < 124; ++id) {
            QAbstractButton* button = group->button(id);
            QVERIFY(button);
            QCOMPARE(grid->itemAtPosition(id / 10, id % 10)->widget(), button);
            QCOMPARE(button->size(), QSize(34, 34));
            QVERIFY(!button->icon().isNull());
        }
        QVERIFY(form.windowFlags().testFlag(Qt::Popup));
        QCOMPARE(form.size(), QSize(380, 288));
    }

    void clickEmitsPathAndCloses_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("first") << 0 << ":/Face/[大笑]";
        QTest::newRow("end of first row") << 9 << ":/Face/[害羞]";
        QTest::newRow("ascii name") << 44 << ":/Face/[OK]";
        QTest::newRow("last, row 13 column 4") << 123 << ":/Face/[自行车]";
    }
    void clickEmitsPathAndCloses() {
        QFETCH(int, id);
        QFETCH(QString, path);
        FaceForm form;
        QSignalSpy chosen(&form, &FaceForm::signal_imagePath);
        ShowAt(form);
        QAbstractButton* button = form.findChild<QButtonGroup*>()->button(id);
        // The grid is taller than the visible area, so a button in the last rows must be scrolled
        // into view before it is clicked.
        form.findChild<QScrollArea*>("scrollArea")->ensureWidgetVisible(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), path);
        QVERIFY(form.isHidden());
        // Kept alive and reusable: the next showing works the same.
        ShowAt(form);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(chosen.size(), 2);
    }

    // Being a popup, it closes at a click outside it, and no emoticon is chosen.
    void outsideClickClosesWithoutChoice() {
        FaceForm form;
        QSignalSpy chosen(&form, &FaceForm::signal_imagePath);
        ShowAt(form);
        // The position is relative to the form's window: with the form at (100, 100), this is (70,
        // 70) on the screen, outside the form but still on the screen.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(-30, -30));
        QTRY_VERIFY(form.isHidden());
        QCOMPARE(chosen.size(), 0);
    }

    // The thin bar and the area's hidden bar move together, and the position survives a re-showing.
    void scrollCoupling() {
        FaceForm form;
        ShowAt(form);
        QScrollBar* thin = ThinBar(form);
        QScrollBar* area = AreaBar(form);
        // Without a scroll range both bars would stay at 0 and the comparisons below would hold
        // without any link between them.
        QVERIFY(area->maximum() > 0);
        QCOMPARE(thin->minimum(), area->minimum());
        QCOMPARE(thin->maximum(), area->maximum());

        // Each direction gets a value of its own, so a bar that fails to follow is caught holding
        // the older number.
        thin->setValue(100);
        QCOMPARE(area->value(), 100);
        area->setValue(40);
        QCOMPARE(thin->value(), 40);

        // A wheel turn over the grid scrolls both.
        QWidget* grid = form.findChild<QWidget*>("scrollAreaWidgetContents_face");
        const QPoint at(170, 60);
        // An angle delta of -120 is one wheel notch downwards, which raises the value above 40.
        QWheelEvent wheel(at, grid->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(form.findChild<QScrollArea*>("scrollArea")->viewport(), &wheel);
        QVERIFY(area->value() > 40);
        QCOMPARE(thin->value(), area->value());

        // The distance of one notch is not fixed by this test, so the value reached is read back
        // and compared after the re-showing.
        const int kept = area->value();
        form.close();
        ShowAt(form);
        QCOMPARE(area->value(), kept);
        QCOMPARE(thin->value(), kept);
    }
};

QTEST_MAIN(TestFaceForm)
#include "test_faceform.moc"
