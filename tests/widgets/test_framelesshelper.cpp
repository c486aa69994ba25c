/*
 * Drives real windows with simulated mouse input and checks what the frameless helper does to
 * them: moving, resizing, cursor shapes, switching both off, and giving a widget back on detach.
 * Most tests take a dialog from makeDialog(), whose fixed place and size make the expected
 * rectangles predictable, and steer it with press, moveTo and release, which take global
 * positions. The detach tests attach a helper to a plain widget themselves. The windows must be
 * exposed before the input is sent, since it goes through their native window handles.
 */
#include <QTest>

#include <QWindow>

#include "cuincframelesshelper.h"
#include "mydialog.h"

namespace {

// Mouse input goes through the window system path, so presses on a child reach the dialog the way
// they do for a user (the child ignores them and they travel up).
void press(QWidget* w, QPoint global) {
    // The handle exists only once the widget has a native window, so show it first.
    QTest::mousePress(w->windowHandle(), Qt::LeftButton, {}, w->windowHandle()->mapFromGlobal(global));
}
void moveTo(QWidget* w, QPoint global) {
    // The position is mapped anew at each call because the window may have moved since the last
    // one. Callers can therefore keep using the global points they worked out before the drag.
    QTest::mouseMove(w->windowHandle(), w->windowHandle()->mapFromGlobal(global));
}
void release(QWidget* w, QPoint global) {
    QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, w->windowHandle()->mapFromGlobal(global));
}

}  // namespace

class TestFramelessHelper : public QObject {
    Q_OBJECT

    // 300 x 200 at (100, 100), minimum 200 x 150, with a plain child in the middle.
    std::unique_ptr<myDialog> makeDialog() {
        auto dialog = std::make_unique<myDialog>();
        dialog->setMinimumSize(200, 150);
        dialog->setGeometry(100, 100, 300, 200);
        auto* child = new QWidget(dialog.get());
        // Covers x 100 to 199 and y 60 to 139 of the dialog: a press at (150, 100) lands on the
        // child, one at (50, 100) on the bare body, and the edge zones stay free.
        child->setGeometry(100, 60, 100, 80);
        dialog->show();
        // QVERIFY cannot be used in a function that returns a value, so failure is passed on as
        // null and the callers check it.
        if (!QTest::qWaitForWindowExposed(dialog.get())) return nullptr;
        return dialog;
    }

private slots:
    // The dialog starts with x 100 to 399 and y 100 to 299 on the screen; the expected rectangles
    // follow from these inclusive limits.
    void drag_data() {
        QTest::addColumn<QPoint>("at");  // press, relative to the dialog's top-left
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("body moves") << QPoint(50, 100) << QPoint(30, 20) << QRect(130, 120, 300, 200);
        QTest::newRow("child moves the window")
            << QPoint(150, 100) << QPoint(-40, 10) << QRect(60, 110, 300, 200);
        // A resize puts the pressed edge where the mouse is.
        QTest::newRow("9 px inside left resizes")
            << QPoint(9, 100) << QPoint(-20, 0) << QRect(89, 100, 311, 200);
        // One pixel further in than the row before, the same drag moves the window: x goes from
        // 100 to 80 and the width stays 300. In that row the left edge went to 109 - 20 = 89,
        // which gives 399 - 89 + 1 = 311.
        QTest::newRow("10 px inside left moves")
            << QPoint(10, 100) << QPoint(-20, 0) << QRect(80, 100, 300, 200);
        // Pressed at 395 and dragged to 345, the right edge becomes 345 and the width 345 - 100 +
        // 1 = 246.
        QTest::newRow("right edge shrinks")
            << QPoint(295, 100) << QPoint(-50, 0) << QRect(100, 100, 246, 200);
        // The left edge would land on 253 and leave a width of 147, below the minimum of 200, so
        // the dialog keeps its geometry.
        QTest::newRow("left edge past minimum stays")
            << QPoint(3, 100) << QPoint(150, 0) << QRect(100, 100, 300, 200);
        // The right edge goes to 356 and the bottom edge to 266, so the size is 257 x 167, both
        // above the minimum.
        QTest::newRow("bottom-right corner")
            << QPoint(296, 196) << QPoint(-40, -30) << QRect(100, 100, 257, 167);
        QTest::newRow("top-left corner grows") << QPoint(3, 3) << QPoint(-10, -5) << QRect(93, 98, 307, 202);
        QTest::newRow("top edge past minimum height stays")
            << QPoint(150, 3) << QPoint(0, 80) << QRect(100, 100, 300, 200);
    }
    void drag() {
        QFETCH(QPoint, at);
        QFETCH(QPoint, by);
        QFETCH(QRect, expected);
        auto dialog = makeDialog();
        QVERIFY(dialog);
        // Taken once, before the dialog moves; the later positions are offsets from this fixed
        // screen point.
        const QPoint start = dialog->pos() + at;
        press(dialog.get(), start);
        moveTo(dialog.get(), start + by);
        // Checked before the release: the geometry has to follow the mouse during the drag, not
        // only at its end.
        QCOMPARE(dialog->geometry(), expected);
        release(dialog.get(), start + by);

        // After the release a move without a button changes nothing.
        moveTo(dialog.get(), dialog->pos() + QPoint(60, 120));
        QCOMPARE(dialog->geometry(), expected);
    }

    void switchesOff() {
        auto dialog = makeDialog();
        QVERIFY(dialog);
        // The dialog keeps its helper among its child objects, which is how the test reaches it.
        auto* helper = dialog->findChild<CUINcFramelessHelper*>();
        QVERIFY(helper);

        // Resizing goes off first while moving stays on, so the two switches are tested apart.
        helper->SetResizable(false);
        // An edge press now moves instead.
        QPoint start = dialog->pos() + QPoint(3, 100);
        press(dialog.get(), start);
        moveTo(dialog.get(), start + QPoint(-20, 0));
        release(dialog.get(), start + QPoint(-20, 0));
        // A move keeps the width at 300. A resize would have put the left edge at 103 - 20 = 83
        // and widened the dialog to 317.
        QCOMPARE(dialog->geometry(), QRect(80, 100, 300, 200));

        helper->SetMovable(false);
        // Worked out again because the dialog now stands at (80, 100).
        start = dialog->pos() + QPoint(50, 100);
        press(dialog.get(), start);
        moveTo(dialog.get(), start + QPoint(30, 30));
        release(dialog.get(), start + QPoint(30, 30));
        QCOMPARE(dialog->geometry(), QRect(80, 100, 300, 200));
    }

    void cursorShape_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("shape");
        // Opposite corners share a diagonal cursor. The right row (291) and the top row (9) sit on
        // the innermost pixel of their zones, the others nearer the outside.
        QTest::newRow("top-left") << QPoint(2, 2) << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-right") << QPoint(298, 198) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPoint(298, 2) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-left") << QPoint(2, 198) << int(Qt::SizeBDiagCursor);
        QTest::newRow("left") << QPoint(2, 100) << int(Qt::SizeHorCursor);
        QTest::newRow("right") << QPoint(291, 100) << int(Qt::SizeHorCursor);
        QTest::newRow("top") << QPoint(150, 9) << int(Qt::SizeVerCursor);
        QTest::newRow("bottom") << QPoint(150, 198) << int(Qt::SizeVerCursor);
    }
    void cursorShape() {
        QFETCH(QPoint, at);
        QFETCH(int, shape);
        auto dialog = makeDialog();
        QVERIFY(dialog);
        moveTo(dialog.get(), dialog->pos() + at);
        // Set only when the widget has a cursor of its own, so an inherited shape would not pass.
        QVERIFY(dialog->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(int(dialog->cursor().shape()), shape);

        // Back off the edges: the plain arrow again.
        moveTo(dialog.get(), dialog->pos() + QPoint(50, 100));
        // The cursor has to be put back actively; otherwise the resize shape would remain over the
        // body.
        QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
    }

    void maximisedKeepsCursor() {
        auto dialog = makeDialog();
        QVERIFY(dialog);
        dialog->showMaximized();
        // Maximising goes through the window system and may take effect later, so the state is
        // polled.
        QTRY_VERIFY(dialog->isMaximized());
        // Two pixels in from the left edge, where a dialog of normal size shows the horizontal
        // resize cursor.
        moveTo(dialog.get(), dialog->pos() + QPoint(2, dialog->height() / 2));
        QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
    }

    void detachRestoresWidget() {
        const Qt::WindowFlags original = Qt::Tool | Qt::WindowStaysOnTopHint;
        QWidget widget(nullptr, original);
        widget.setGeometry(100, 100, 300, 200);
        // Declared after the widget, so it is destroyed first, while the widget still exists.
        CUINcFramelessHelper helper;
        helper.Attach(&widget);
        helper.Attach(&widget);  // a second attach changes nothing
        QVERIFY(widget.hasMouseTracking());
        QVERIFY(widget.testAttribute(Qt::WA_Hover));
        // Replaces the flags completely, dropping the tool type and the stay-on-top hint. Detach
        // can bring them back only from what was noted when the helper was attached.
        widget.setWindowFlags(Qt::FramelessWindowHint);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));

        helper.Detach(&widget);
        // Changing window flags hides a widget in Qt, so Detach has to show it again.
        QVERIFY(widget.isVisible());
        // The toolkit adds its default hints; what was asked for is back, the frameless hint is gone.
        QCOMPARE(widget.windowType(), Qt::Tool);
        QVERIFY(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!widget.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!widget.hasMouseTracking());
        QVERIFY(!widget.testAttribute(Qt::WA_Hover));
        // The widget was shown anew with other flags, so wait again before sending input to it.
        QVERIFY(QTest::qWaitForWindowExposed(&widget));

        // No longer moved by a drag.
        const QRect before = widget.geometry();
        const QPoint start = widget.pos() + QPoint(50, 100);
        press(&widget, start);
        moveTo(&widget, start + QPoint(30, 30));
        release(&widget, start + QPoint(30, 30));
        QCOMPARE(widget.geometry(), before);

        helper.Detach(&widget);  // not attached: nothing
    }

    // The counterpart of the test above: Detach must not show a widget that was hidden.
    void hiddenWidgetStaysHiddenOnDetach() {
        QWidget widget;
        CUINcFramelessHelper helper;
        helper.Attach(&widget);
        helper.Detach(&widget);
        QVERIFY(!widget.isVisible());
    }

    // The toolkit's dialog centres itself over its parent when shown; these windows place themselves.
    void notCentredOverParent() {
        QWidget parent;
        parent.setGeometry(300, 200, 400, 300);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        // A plain QDialog serves as the control. It proves that centring does happen here; without
        // it the last check could pass for the wrong reason.
        QDialog plain(&parent);
        plain.resize(100, 80);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QCOMPARE(plain.geometry().center(), parent.geometry().center());

        myDialog dialog(&parent);
        // Only the size is set: an explicit move would turn off QDialog's own centring and make
        // the comparison meaningless.
        dialog.resize(100, 80);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.geometry().center() != parent.geometry().center());
    }
};

QTEST_MAIN(TestFramelessHelper)
#include "test_framelesshelper.moc"
