#include <QTest>

#include <QLabel>
#include <QListWidgetItem>
#include <QScrollBar>

#include "lazyrows.h"
#include "mytreeitem.h"
#include "mytreewidget.h"

namespace {
constexpr int kRowHeight = 20;

// A group of a tree list, as the main window's search has them, with a lazy body of numbered labels.
struct Fixture {
    myTreeWidget list;
    myTreeItem* group;
    LazyRows* body;
    QStringList texts;

    Fixture() {
        list.resize(320, 200);
        group = new myTreeItem(new QListWidgetItem(&list), QPixmap(), "好友", &list);
        list.addTreeItem(group);
        body = new LazyRows(
            &list,
            [] {
                auto* row = new QLabel;
                row->setFixedHeight(kRowHeight);
                return row;
            },
            [this](QWidget* row, int i) { static_cast<QLabel*>(row)->setText(texts[i]); });
        group->addWidget(body);
        list.show();
    }
    void setResult(int n, const QString& prefix = "row") {
        texts.clear();
        for (int i = 0; i < n; ++i) texts << prefix + QString::number(i);
        group->collapseItem();
        body->setCount(n);
        group->slot_adjustSize();
        if (n > 0) group->expandItem();
        QCoreApplication::processEvents();
    }
    int made() const { return body->findChildren<QLabel*>().size(); }
    // The rows in view are consecutive, in place, show their own result and cover the visible part.
    void verifyRowsInView() {
        const QList<QWidget*> rows = body->rowsInView();
        QVERIFY(!rows.isEmpty());
        const int first = body->indexOf(rows.first());
        for (int k = 0; k < rows.size(); ++k) {
            QCOMPARE(body->indexOf(rows[k]), first + k);
            QCOMPARE(rows[k]->y(), (first + k) * kRowHeight);
            QVERIFY(rows[k]->isVisible());
            QCOMPARE(static_cast<QLabel*>(rows[k])->text(), texts[first + k]);
        }
        const QRect view(body->mapFrom(list.viewport(), QPoint(0, 0)), list.viewport()->size());
        QVERIFY(rows.first()->geometry().top() <= qMax(0, view.top()));
        QVERIFY(rows.last()->geometry().bottom() >= qMin(body->height() - 1, view.bottom()));
        for (QLabel* row : body->findChildren<QLabel*>())
            if (!rows.contains(row)) QVERIFY(row->isHidden());
    }
};
}  // namespace

class TestLazyRows : public QObject {
    Q_OBJECT

private slots:
    // A thousand results: the body is as high as all of them, but only the rows in view are made.
    void makesOnlyTheRowsInView() {
        Fixture f;
        f.setResult(1000);
        QCOMPARE(f.body->height(), 1000 * kRowHeight);
        QCOMPARE(f.body->count(), 1000);
        f.verifyRowsInView();
        QVERIFY(f.made() <= f.list.viewport()->height() / kRowHeight + 3);
    }

    // Scrolled down, the rows that come into view take over the widgets of those that left it.
    void scrollingRefillsFromTheRowsLeft() {
        Fixture f;
        f.setResult(1000);
        const int made = f.made();
        for (int value : {400, 401, 7000, f.list.verticalScrollBar()->maximum(), 0}) {
            f.list.verticalScrollBar()->setValue(value);
            QCoreApplication::processEvents();
            f.verifyRowsInView();
        }
        QVERIFY(f.made() <= made + 1);
        f.list.verticalScrollBar()->setValue(f.list.verticalScrollBar()->maximum());
        QCOMPARE(f.body->indexOf(f.body->rowsInView().last()), 999);
    }

    // A new result refills the rows in view; fewer results hide the spare rows; none hides all.
    void newResultRefillsAndHides() {
        Fixture f;
        f.setResult(1000);
        f.list.verticalScrollBar()->setValue(5000);
        QCoreApplication::processEvents();
        f.setResult(3, "new");
        QCOMPARE(f.body->height(), 3 * kRowHeight);
        QTRY_COMPARE(f.body->rowsInView().size(), 3);
        f.verifyRowsInView();
        f.setResult(0);
        QVERIFY(f.body->rowsInView().isEmpty());
        QCOMPARE(f.body->height(), 0);
    }

    // Folded, the body makes and shows nothing; unfolding shows the rows in view.
    void foldedGroupShowsNothing() {
        Fixture f;
        f.texts = QStringList{"a", "b"};
        f.body->setCount(2);
        QVERIFY(f.body->rowsInView().isEmpty());
        f.group->slot_adjustSize();
        f.group->expandItem();
        QCoreApplication::processEvents();
        QCOMPARE(f.body->rowsInView().size(), 2);
        f.verifyRowsInView();
    }
};

QTEST_MAIN(TestLazyRows)
#include "test_lazyrows.moc"
