/*
 * Checks the flow layout's arithmetic on containers that are not shown: boxes of fixed size are
 * added, the layout is handed a rectangle directly, and positions, heights and minimum sizes are
 * compared with worked numbers. Box supplies the sizes, SpacingStyle the gaps that a spacing of -1
 * asks of a style, and CountedItem tells how many items were deleted. The container owns the
 * layout after setLayout, while the boxes are the container's children from the start, so items
 * and widgets have separate lifetimes.
 */
#include <QPointer>
#include <QProxyStyle>
#include <QTest>
#include <QWidgetItem>

#include "flowlayout.h"

namespace {

// A widget with a fixed preferred size, as the class cards have.
class Box : public QWidget {
public:
    Box(QSize hint, QWidget* parent) : QWidget(parent), m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

// Spacing metrics under test control; -1 sends the layout on to layoutSpacing.
class SpacingStyle : public QProxyStyle {
public:
    // Naming the base style keeps the other metrics independent of the desktop's own style.
    SpacingStyle(int hMetric, int vMetric) : QProxyStyle("Fusion"), m_h(hMetric), m_v(vMetric) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_LayoutHorizontalSpacing) return m_h;
        if (metric == PM_LayoutVerticalSpacing) return m_v;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int layoutSpacing(QSizePolicy::ControlType, QSizePolicy::ControlType, Qt::Orientation orientation,
                      const QStyleOption*, const QWidget*) const override {
        // The two directions differ, so a layout that mixed them up would miss the expected
        // QPoint(11, 13).
        return orientation == Qt::Horizontal ? 11 : 13;
    }

private:
    int m_h;
    int m_v;
};

// Global because the items are gone by the time the count is read; the test that uses it sets it
// to 0 first.
int g_deletedItems = 0;
class CountedItem : public QWidgetItem {
public:
    using QWidgetItem::QWidgetItem;
    ~CountedItem() override { ++g_deletedItems; }
};

using Sizes = QVector<QSize>;
using Rects = QVector<QRect>;

}  // namespace

// Test columns keep their values in a QVariant, which needs these types declared. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Sizes)
Q_DECLARE_METATYPE(Rects)
Q_DECLARE_METATYPE(QMargins)

class TestFlowLayout : public QObject {
    Q_OBJECT

private slots:
    void placement_data() {
        QTest::addColumn<Sizes>("items");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("width");
        QTest::addColumn<Rects>("expected");
        QTest::addColumn<int>("height");

        const QSize s(30, 20);
        // 30 + 5 + 30 + 5 + 30 is exactly 100, so no gap may be counted after the last item.
        QTest::newRow("one row with gaps") << Sizes{s, s, s} << 5 << 0 << 100
                                           << Rects{{0, 0, 30, 20}, {35, 0, 30, 20}, {70, 0, 30, 20}} << 20;
        QTest::newRow("exact fill stays")
            << Sizes{{50, 20}, {50, 20}} << 0 << 0 << 100 << Rects{{0, 0, 50, 20}, {50, 0, 50, 20}} << 20;
        QTest::newRow("one pixel short wraps")
            << Sizes{{50, 20}, {50, 20}} << 0 << 0 << 99 << Rects{{0, 0, 50, 20}, {0, 20, 50, 20}} << 40;
        // The second box starts at 4 + 30 + 6 = 40. The third would start at 76 and end far past
        // the right margin, so it goes to y = 4 + 20 + 6 = 30, and the height is 30 + 20 + 4 = 54.
        QTest::newRow("wrap with spacing and margin")
            << Sizes{s, s, s} << 6 << 4 << 80 << Rects{{4, 4, 30, 20}, {40, 4, 30, 20}, {4, 30, 30, 20}}
            << 54;
        // An item wider than the whole row stays in the row it starts, at its full 150, and the
        // next one begins below it at y = 10.
        QTest::newRow("wide item alone")
            << Sizes{{150, 10}, s} << 0 << 0 << 100 << Rects{{0, 0, 150, 10}, {0, 10, 30, 20}} << 30;
        // The first row is 35 high although its first box is only 10, so the second row starts at
        // 35 + 2 = 37 and the total is 37 + 5 = 42.
        QTest::newRow("row as tall as its tallest")
            << Sizes{{40, 10}, {40, 35}, {40, 5}} << 2 << 0 << 90
            << Rects{{0, 0, 40, 10}, {42, 0, 40, 35}, {0, 37, 40, 5}} << 42;
        // With no items only the two margins are left: 7 + 7 = 14.
        QTest::newRow("empty") << Sizes{} << 3 << 7 << 100 << Rects{} << 14;
    }
    void placement() {
        QFETCH(Sizes, items);
        QFETCH(int, spacing);
        QFETCH(int, margin);
        QFETCH(int, width);
        QFETCH(Rects, expected);
        QFETCH(int, height);

        QWidget container;
        auto* flow = new FlowLayout(margin, spacing, spacing);
        QList<Box*> boxes;
        for (const QSize& size : items) {
            boxes << new Box(size, &container);
            flow->addWidget(boxes.last());
        }
        container.setLayout(flow);

        // Asked before any geometry is set, so the height has to come from the width alone.
        QCOMPARE(flow->heightForWidth(width), height);
        flow->setGeometry(QRect(0, 0, width, height));
        for (int i = 0; i < boxes.size(); ++i) QCOMPARE(boxes[i]->geometry(), expected[i]);
    }

    // -1 spacings come from the container's style; a metric of -1 falls back to the style's
    // push-button spacing. setSpacing does not reach the flow.
    void styleSpacing_data() {
        QTest::addColumn<int>("hMetric");
        QTest::addColumn<int>("vMetric");
        QTest::addColumn<QPoint>("gaps");
        QTest::newRow("pixel metrics") << 7 << 3 << QPoint(7, 3);
        QTest::newRow("layout spacing") << -1 << -1 << QPoint(11, 13);
    }
    void styleSpacing() {
        QFETCH(int, hMetric);
        QFETCH(int, vMetric);
        QFETCH(QPoint, gaps);

        // Declared before the container so that it is destroyed after it: setStyle does not take
        // ownership.
        SpacingStyle style(hMetric, vMetric);
        QWidget container;
        container.setStyle(&style);
        auto* flow = new FlowLayout(-1, -1, -1);
        flow->setSpacing(0);
        // The expected positions below count from the origin, so the margin has to be 0.
        flow->setMargin(0);
        QList<Box*> boxes;
        for (int i = 0; i < 3; ++i) {
            boxes << new Box(QSize(40, 20), &container);
            // A style set on a widget is not passed on to its children, so each box is given it as
            // well.
            boxes.last()->setStyle(&style);
            flow->addWidget(boxes.last());
        }
        container.setLayout(flow);

        // For gaps (7, 3) the width is 97: two boxes end at 40 + 7 + 40 = 87, a third would need
        // 134. It lands at y = 20 + 3 = 23, which makes the height 43.
        const int width = 80 + gaps.x() + 10;  // two boxes and a gap fit, the third wraps
        flow->setGeometry(QRect(0, 0, width, 200));
        QCOMPARE(boxes[1]->geometry().left(), 40 + gaps.x());
        QCOMPARE(boxes[2]->geometry().topLeft(), QPoint(0, 20 + gaps.y()));
        QCOMPARE(flow->heightForWidth(width), 40 + gaps.y());
        boxes.clear();
        for (QWidget* child : container.findChildren<QWidget*>()) child->setStyle(nullptr);
        container.setStyle(nullptr);
    }

    void minimumSize_data() {
        QTest::addColumn<Sizes>("items");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QSize>("expected");
        // Without items the result is (-1, -1) plus twice the margin, so a margin of 3 gives -1 +
        // 6 = 5 in the next row.
        QTest::newRow("empty, no margin") << Sizes{} << QMargins(0, 0, 0, 0) << QSize(-1, -1);
        QTest::newRow("empty, margin 3") << Sizes{} << QMargins(3, 3, 3, 3) << QSize(5, 5);
        // Width and height may come from different items: 30 + 4 = 34 from the first, 25 + 4 = 29
        // from the second.
        QTest::newRow("largest of each") << Sizes{{30, 5}, {10, 25}} << QMargins(2, 2, 2, 2) << QSize(34, 29);
        // Twice -1 is added to the item's size: 30 - 2 = 28 and 5 - 2 = 3.
        QTest::newRow("uneven margins count as -1") << Sizes{{30, 5}} << QMargins(1, 2, 3, 4) << QSize(28, 3);
    }
    void minimumSize() {
        QFETCH(Sizes, items);
        QFETCH(QMargins, margins);
        QFETCH(QSize, expected);
        QWidget container;
        auto* flow = new FlowLayout(0, 0, 0);
        flow->setContentsMargins(margins);
        for (const QSize& size : items) flow->addWidget(new Box(size, &container));
        container.setLayout(flow);
        QCOMPARE(flow->minimumSize(), expected);
        QCOMPARE(flow->sizeHint(), expected);
        QVERIFY(flow->hasHeightForWidth());
        QCOMPARE(flow->expandingDirections(), Qt::Orientations());
    }

    void indexOutOfRange() {
        QWidget container;
        auto* flow = new FlowLayout(0, 0, 0);
        container.setLayout(flow);
        auto* box = new Box(QSize(10, 10), &container);
        flow->addWidget(box);
        // QLayout's own loops stop when itemAt returns null, so an index out of range must give
        // null and leave the items as they are.
        QVERIFY(!flow->itemAt(1));
        QVERIFY(!flow->itemAt(-1));
        QVERIFY(!flow->takeAt(-1));
        QVERIFY(!flow->takeAt(1));
        QCOMPARE(flow->count(), 1);
        QCOMPARE(flow->itemAt(0)->widget(), box);
        // removeWidget is QLayout's and works through itemAt and takeAt; it deletes the item but
        // leaves the box with the container.
        flow->removeWidget(box);
        QCOMPARE(flow->count(), 0);
    }

    // Items without a widget of their own (spacers) take their spacing from the application style.
    void spacerItem() {
        QWidget container;
        auto* flow = new FlowLayout(0, -1, -1);
        container.setLayout(flow);
        flow->addItem(new QSpacerItem(20, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
        flow->addItem(new QSpacerItem(20, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
        // The gap depends on the application style in use, so only a lower bound is checked: one
        // row is at least 10 high.
        QVERIFY(flow->heightForWidth(100) >= 10);
        flow->setGeometry(QRect(0, 0, 100, 50));
        QCOMPARE(flow->itemAt(0)->geometry().topLeft(), QPoint(0, 0));
    }

    void deletingKeepsWidgets() {
        g_deletedItems = 0;
        QWidget container;
        auto* flow = new FlowLayout(0, 0, 0);
        container.setLayout(flow);
        QPointer<Box> a = new Box(QSize(10, 10), &container);
        QPointer<Box> b = new Box(QSize(10, 10), &container);
        // addItem lets the test hand over its counting subclass, where addWidget would make a
        // plain item. It does not give the box a parent, which is why the box gets one when it is
        // made.
        flow->addItem(new CountedItem(a));
        flow->addItem(new CountedItem(b));
        delete flow;
        QCOMPARE(g_deletedItems, 2);
        // A QPointer turns null when its object is destroyed, so this shows that the boxes
        // outlived the layout and its items.
        QVERIFY(a && b);
        QCOMPARE(a->parentWidget(), &container);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "test_flowlayout.moc"
