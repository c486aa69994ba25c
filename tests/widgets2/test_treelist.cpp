#include <QLayout>
#include <QListWidgetItem>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "mytreeitem.h"
#include "mytreewidget.h"

namespace {

const int kHeader = 29;
const int kRow = 40;

// A down-pointing arrow whose top-left quadrant is red, so the turn's direction can be read back.
QPixmap MakeArrow() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 8, 8, Qt::red);
    return QPixmap::fromImage(image);
}

bool IsRed(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)) == QColor(Qt::red); }

QWidget* MakeRow() {
    auto* row = new QWidget;
    row->setFixedSize(150, kRow);
    return row;
}

QScrollBar* OuterBar(myTreeWidget& list) {
    const auto bars = list.findChildren<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly);
    return bars.size() == 1 ? bars.first() : nullptr;
}

}  // namespace

Q_DECLARE_METATYPE(QListWidgetItem*)

class TestTreeList : public QObject {
    Q_OBJECT

    struct Group {
        QListWidgetItem* item;
        myTreeItem* group;
    };
    static Group AddGroup(myTreeWidget& list, const QString& title) {
        auto* item = new QListWidgetItem(&list);
        auto* group = new myTreeItem(item, MakeArrow(), title, &list);
        list.addTreeItem(group);
        return {item, group};
    }
    // A shown list 100 px high with one unfolded group of 20 rows (829 px); `last` gets its last row.
    static Group ShowTallGroup(myTreeWidget& list, QWidget** last = nullptr) {
        list.resize(300, 100);
        list.show();
        if (!QTest::qWaitForWindowExposed(&list)) qWarning("list not exposed");
        Group a = AddGroup(list, "a");
        for (int i = 0; i < 20; ++i) {
            QWidget* row = MakeRow();
            a.group->addWidget(row);
            if (last) *last = row;
        }
        a.group->expandItem();
        return a;
    }
    static QToolButton* Header(myTreeItem* group) { return group->findChild<QToolButton*>("toolButton"); }
    static QWidget* Body(myTreeItem* group) { return group->findChild<QWidget*>("widget_list"); }

private slots:
    void initTestCase() { qRegisterMetaType<QListWidgetItem*>(); }

    void newGroupIsFoldedAndToggles() {
        myTreeWidget list;
        list.resize(300, 300);
        list.show();
        Group g = AddGroup(list, QString::fromUtf8("我的课程"));
        for (int i = 0; i < 3; ++i) g.group->addWidget(MakeRow());

        QToolButton* header = Header(g.group);
        QCOMPARE(header->text(), QString::fromUtf8("我的课程"));
        QVERIFY(Body(g.group)->isHidden());
        QCOMPARE(g.item->sizeHint().height(), kHeader);
        QImage icon = header->icon().pixmap(16, 16).toImage();
        QVERIFY(IsRed(icon, 2, 13) && !IsRed(icon, 2, 2));  // turned to point right

        QTest::mouseClick(header, Qt::LeftButton);
        QVERIFY(!Body(g.group)->isHidden());
        QCOMPARE(g.item->sizeHint().height(), kHeader + 3 * kRow);
        icon = header->icon().pixmap(16, 16).toImage();
        QVERIFY(IsRed(icon, 2, 2) && !IsRed(icon, 2, 13));  // the arrow as given

        QTest::mouseClick(header, Qt::LeftButton);
        QVERIFY(Body(g.group)->isHidden());
        QCOMPARE(g.item->sizeHint().height(), kHeader);

        // Folding calls are idempotent.
        g.group->collapseItem();
        QCOMPARE(g.item->sizeHint().height(), kHeader);
        g.group->expandItem();
        g.group->expandItem();
        QCOMPARE(g.item->sizeHint().height(), kHeader + 3 * kRow);
    }

    void rowsResizeTheListRow() {
        myTreeWidget list;
        list.resize(300, 300);
        Group g = AddGroup(list, "folded");
        QSignalSpy spy(g.group, &myTreeItem::signal_adjustItemHint);
        QWidget* first = MakeRow();
        QWidget* second = MakeRow();
        g.group->addWidget(first);
        g.group->addWidget(second);
        QCOMPARE(spy.count(), 0);  // a folded group's row keeps its height
        QCOMPARE(g.item->sizeHint().height(), kHeader);

        g.group->removeWidget(first);  // reported at once, even folded
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QListWidgetItem*>(), g.item);
        delete first;

        g.group->expandItem();
        QCOMPARE(g.item->sizeHint().height(), kHeader + kRow);
        g.group->addWidget(first = MakeRow());
        QCOMPARE(g.item->sizeHint().height(), kHeader + 2 * kRow);
        g.group->removeWidget(second);
        delete second;
        QCOMPARE(g.item->sizeHint().height(), kHeader + kRow);
    }

    void clearKeepsRows() {
        myTreeWidget list;
        Group g = AddGroup(list, "group");
        g.group->expandItem();
        QList<QPointer<QWidget>> rows;
        for (int i = 0; i < 3; ++i) {
            rows << MakeRow();
            g.group->addWidget(rows.last());
        }
        QSignalSpy spy(g.group, &myTreeItem::signal_adjustItemHint);
        g.group->clearWidgets();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(Body(g.group)->layout()->count(), 0);
        for (const QPointer<QWidget>& row : rows) {
            QVERIFY(row);
            QVERIFY(!row->isHidden());
            delete row.data();
        }
        g.group->slot_adjustSize();
        QCOMPARE(g.item->sizeHint().height(), kHeader);
    }

    // Groups stack one under another at their own heights; rows stack inside the body.
    void placement() {
        myTreeWidget list;
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        Group a = AddGroup(list, "a");
        Group b = AddGroup(list, "b");
        QList<QWidget*> rows;
        for (int i = 0; i < 3; ++i) {
            rows << MakeRow();
            a.group->addWidget(rows.last());
        }
        a.group->expandItem();

        QTRY_COMPARE(list.visualItemRect(b.item).top(), kHeader + 3 * kRow);
        QCOMPARE(list.visualItemRect(a.item).top(), 0);
        QTRY_COMPARE(a.group->geometry(), list.visualItemRect(a.item));
        QTRY_COMPARE(b.group->geometry(), list.visualItemRect(b.item));
        QCOMPARE(a.group->width(), list.viewport()->width());
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i]->mapTo(a.group, QPoint(0, 0)).y(), kHeader + i * kRow);
    }

    void outerBarFollowsFit() {
        myTreeWidget list;
        list.resize(300, 100);
        list.show();
        QScrollBar* bar = OuterBar(list);
        QVERIFY(bar);
        QVERIFY(list.verticalScrollBar()->isHidden() || !list.verticalScrollBar()->isVisible());

        Group a = AddGroup(list, "a");
        for (int i = 0; i < 5; ++i) a.group->addWidget(MakeRow());
        QVERIFY(bar->isHidden());
        a.group->expandItem();
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->geometry(), QRect(290, 1, 8, 98));
        a.group->collapseItem();
        QVERIFY(bar->isHidden());

        // Four folded groups (116 px) pass 100 px as the fourth is added: the new group counts at once.
        AddGroup(list, "b");
        AddGroup(list, "c");
        QVERIFY(bar->isHidden());
        AddGroup(list, "d");
        QVERIFY(!bar->isHidden());

        // A resized list (the main window is as high as the user makes it) places and fits its bar again.
        list.resize(320, 200);
        QVERIFY(bar->isHidden());
        list.resize(320, 110);
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->geometry(), QRect(310, 1, 8, 108));
    }

    // A group taller than the list (a hundred class cards) scrolls down to its last row through the outer
    // bar; scrolled a whole row at a time, the list could never show more of its only group than the top.
    void tallGroupScrollsToItsLastRow() {
        myTreeWidget list;
        QWidget* last = nullptr;
        Group a = ShowTallGroup(list, &last);
        QScrollBar* bar = OuterBar(list);
        QVERIFY(!bar->isHidden());
        QTRY_COMPARE(list.visualItemRect(a.item).height(), kHeader + 20 * kRow);  // laid out
        for (int moves = 0; moves < 100 && bar->value() < bar->maximum(); ++moves)
            bar->setValue(bar->maximum());
        const QRect shown(last->mapTo(list.viewport(), QPoint(0, 0)), last->size());
        QTRY_VERIFY2(list.viewport()->rect().contains(shown), qPrintable(QString::number(shown.top())));
    }

    // One move of the outer bar scrolls at most one step (three heights of the last group added);
    // the list's own moves are followed in full.
    void outerBarStep() {
        myTreeWidget list;
        ShowTallGroup(list);
        QScrollBar* own = list.verticalScrollBar();
        QScrollBar* bar = OuterBar(list);
        QTRY_VERIFY(own->maximum() > 700);
        QCOMPARE(bar->maximum(), own->maximum());

        const int step = 3 * kHeader;
        bar->setValue(600);
        QCOMPARE(own->value(), step);
        QCOMPARE(bar->value(), step);
        bar->setValue(step + 10);
        QCOMPARE(own->value(), step + 10);
        bar->setValue(0);  // 97 back is more than a step
        QCOMPARE(own->value(), 10);
        bar->setValue(0);
        QCOMPARE(own->value(), 0);

        // The list's own move (wheel, a scroll to an item) stays where it went, and the bar's next move
        // starts from there.
        own->setValue(500);
        QCOMPARE(own->value(), 500);
        QCOMPARE(bar->value(), 500);
        bar->setValue(520);
        QCOMPARE(own->value(), 520);
    }
};

QTEST_MAIN(TestTreeList)
#include "test_treelist.moc"
