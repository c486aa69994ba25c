#include <QPointer>
#include <QTest>

#include "bannedtimeitem.h"
#include "fakeoutsideclickwatch.h"

using kvos::FakeOutsideClickWatch;

namespace {

// A popup as the owner shows one: placed, shown, then watching.
void Open(BannedTimeItem& popup, const QRect& at) {
    popup.setGeometry(at);
    popup.show();
    popup.installMouseHook();
}

}  // namespace

class TestBannedTimeItem : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { FakeOutsideClickWatch::install(true); }
    void cleanupTestCase() { FakeOutsideClickWatch::install(false); }
    void cleanup() { QCOMPARE(FakeOutsideClickWatch::running(), 0); }

    void windowKind() {
        BannedTimeItem popup;
        QVERIFY(popup.windowFlags().testFlag(Qt::Tool));
        QVERIFY(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(popup.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(popup.internalWinId() != 0);  // native window made at once
        QVERIFY(!popup.isWatching());
    }

    // Clicks on the popup, edges included, leave it open; the first one outside hides it and stops
    // its watch.
    void outsideClickHides_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("hides");
        // The popup covers (100, 200) to (219, 279).
        QTest::newRow("inside") << QPoint(150, 240) << false;
        QTest::newRow("top-left corner") << QPoint(100, 200) << false;
        QTest::newRow("bottom-right corner") << QPoint(219, 279) << false;
        QTest::newRow("right of it") << QPoint(220, 240) << true;
        QTest::newRow("below it") << QPoint(150, 280) << true;
        QTest::newRow("above-left") << QPoint(99, 199) << true;
        QTest::newRow("far away") << QPoint(900, 700) << true;
    }
    void outsideClickHides() {
        QFETCH(QPoint, at);
        QFETCH(bool, hides);
        BannedTimeItem popup;
        Open(popup, QRect(100, 200, 120, 80));
        QVERIFY(popup.isWatching());
        FakeOutsideClickWatch::clickAt(at);
        QCOMPARE(popup.isHidden(), hides);
        QCOMPARE(popup.isWatching(), !hides);
        popup.hide();
    }

    // Shown again, it watches again; events while hidden change nothing.
    void reopenAndHiddenEvents() {
        BannedTimeItem popup;
        Open(popup, QRect(100, 200, 120, 80));
        FakeOutsideClickWatch::clickAt(QPoint(5, 5));
        QVERIFY(popup.isHidden());
        FakeOutsideClickWatch::clickAt(QPoint(5, 5));
        QVERIFY(popup.isHidden());

        Open(popup, QRect(100, 200, 120, 80));
        QVERIFY(popup.isWatching());
        FakeOutsideClickWatch::clickAt(QPoint(150, 240));
        QVERIFY(popup.isVisible());
        FakeOutsideClickWatch::clickAt(QPoint(5, 5));
        QVERIFY(popup.isHidden());
        QVERIFY(!popup.isWatching());
    }

    // Each popup has its own watch: a later one takes nothing from an earlier one, and a hide or an
    // end by other means stops that popup's watch only.
    void twoPopupsStayApart() {
        BannedTimeItem first;
        auto* second = new BannedTimeItem;
        Open(first, QRect(0, 0, 100, 100));
        Open(*second, QRect(300, 0, 100, 100));
        QCOMPARE(FakeOutsideClickWatch::running(), 2);

        FakeOutsideClickWatch::clickAt(QPoint(50, 50));  // on the first: outside the second
        QVERIFY(first.isVisible());
        QVERIFY(second->isHidden());
        QVERIFY(first.isWatching());

        Open(*second, QRect(300, 0, 100, 100));
        FakeOutsideClickWatch::clickAt(QPoint(350, 50));
        QVERIFY(first.isHidden());
        QVERIFY(second->isVisible());

        Open(first, QRect(0, 0, 100, 100));
        delete second;  // its watch goes with it
        QCOMPARE(FakeOutsideClickWatch::alive(), 1);
        QCOMPARE(FakeOutsideClickWatch::running(), 1);
        first.hide();  // hidden by its owner: the watch stops too
        QCOMPARE(FakeOutsideClickWatch::running(), 0);
    }
};

QTEST_MAIN(TestBannedTimeItem)
#include "test_bannedtimeitem.moc"
