// The class-list paging, the merge of class answers and the heartbeat latch, without a window.
#include <QTest>

#include "classcatalog.h"
#include "classlistpager.h"
#include "heartbeatlatch.h"

namespace {
zq_mainform::ClassItemInfo Class(int id, int power, const QString& name = QString()) {
    zq_mainform::ClassItemInfo info;
    info.ClassID = id;
    info.power = power;
    info.ClassName = name;
    return info;
}
using Step = ClassListPager::Step;
using Phase = ClassListPager::Phase;
}  // namespace

Q_DECLARE_METATYPE(ClassListPager::Step)

class TestMainFormModel : public QObject {
    Q_OBJECT
private slots:
    // Full pages ask for the next one; a short page ends the user's classes and starts the public courses.
    void myClassPages_data() {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("publicAfter");  // answers until the public phase, -1: never
        QTest::newRow("first page empty") << QList<int>{0} << 1;
        QTest::newRow("one short page") << QList<int>{5} << 1;
        QTest::newRow("exactly 16, then empty") << QList<int>{16, 0} << 2;
        QTest::newRow("16, 16, 3") << QList<int>{16, 16, 3} << 3;
        QTest::newRow("over-full page counts as full") << QList<int>{17, 15} << 2;
    }
    void myClassPages() {
        QFETCH(QList<int>, sizes);
        QFETCH(int, publicAfter);
        ClassListPager pager;
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(pager.phase(), Phase::MyClasses);
            QCOMPARE(pager.myClassPage(), i);
            const Step step = pager.onMyClassPage(i, sizes[i]);
            QCOMPARE(step, i + 1 == publicAfter ? Step::LastPage : Step::NextPage);
        }
        QCOMPARE(pager.phase(), Phase::PublicCourses);
        QCOMPARE(pager.myClassPage(), 0);
        QCOMPARE(pager.publicClassPage(), 0);
    }

    void answersForOtherPagesOrPhasesAreDropped() {
        ClassListPager pager;
        QCOMPARE(pager.onMyClassPage(1, 16), Step::Ignore);     // not the awaited page
        QCOMPARE(pager.onPublicClassPage(0, 3), Step::Ignore);  // public list not started
        QCOMPARE(pager.onMyClassPage(0, 16), Step::NextPage);
        QCOMPARE(pager.onMyClassPage(0, 16), Step::Ignore);  // the resent page 0 answered twice
        QCOMPARE(pager.onMyClassPage(1, 2), Step::LastPage);

        // The page numbers went back to 0: a late copy of page 0 of either list must not count again.
        QCOMPARE(pager.onMyClassPage(0, 16), Step::Ignore);
        QCOMPARE(pager.onPublicClassPage(0, 16), Step::NextPage);
        QCOMPARE(pager.onPublicClassPage(0, 16), Step::Ignore);
        QCOMPARE(pager.onPublicClassPage(1, 4), Step::LastPage);
        QCOMPARE(pager.phase(), Phase::Done);
        QCOMPARE(pager.publicClassPage(), 0);
        QCOMPARE(pager.onPublicClassPage(0, 4), Step::Ignore);
        QCOMPARE(pager.onMyClassPage(0, 4), Step::Ignore);
    }

    void failureStopsThePaging() {
        ClassListPager pager;
        QCOMPARE(pager.onMyClassPage(0, 16), Step::NextPage);
        pager.stop();
        QCOMPARE(pager.phase(), Phase::Stopped);
        QCOMPARE(pager.onMyClassPage(1, 3), Step::Ignore);
        QCOMPARE(pager.onPublicClassPage(0, 3), Step::Ignore);

        ClassListPager done;
        done.onMyClassPage(0, 0);
        done.onPublicClassPage(0, 0);
        done.stop();  // a failure after the end changes nothing
        QCOMPARE(done.phase(), Phase::Done);
    }

    // Stored role, incoming role: whether a second answer makes a card, and the role kept afterwards.
    void roleChanges_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("incoming");
        QTest::addColumn<bool>("card");
        QTest::addColumn<int>("kept");
        QTest::newRow("student again") << 0 << 0 << false << 0;
        QTest::newRow("student to teacher") << 0 << 1 << true << 1;
        QTest::newRow("student to third") << 0 << 2 << true << 2;
        QTest::newRow("third to teacher") << 2 << 1 << true << 1;
        QTest::newRow("third to student") << 2 << 0 << false << 2;
        QTest::newRow("teacher to student") << 1 << 0 << false << 1;
        QTest::newRow("teacher to third") << 1 << 2 << false << 1;
        QTest::newRow("unknown role to teacher") << 7 << 1 << false << 7;
    }
    void roleChanges() {
        QFETCH(int, stored);
        QFETCH(int, incoming);
        QFETCH(bool, card);
        QFETCH(int, kept);
        ClassCatalog catalog;
        QVERIFY(catalog.mergeMyClass(Class(9, stored, "first")));
        QCOMPARE(catalog.mergeMyClass(Class(9, incoming, "second")), card);
        QCOMPARE(catalog.value(9).power, kept);
        QCOMPARE(catalog.value(9).ClassName, QString("first"));  // only the role follows
        QCOMPARE(catalog.size(), 1);
    }

    void groupsAndPublicCourses() {
        QCOMPARE(ClassCatalog::groupFor(0), ClassCatalog::Group::MyCourses);
        QCOMPARE(ClassCatalog::groupFor(2), ClassCatalog::Group::MyCourses);
        QCOMPARE(ClassCatalog::groupFor(1), ClassCatalog::Group::MyTeaching);
        QCOMPARE(ClassCatalog::groupFor(3), ClassCatalog::Group::None);
        QCOMPARE(ClassCatalog::groupFor(-1), ClassCatalog::Group::None);

        ClassCatalog catalog;
        QVERIFY(catalog.mergeMyClass(Class(30, 1, "mine")));
        QVERIFY(catalog.mergeMyClass(Class(4, 0)));
        QVERIFY(catalog.mergeMyClass(Class(12, 5)));  // stored, though its role has no group
        // A public course replaces a stored class of the same id, role rule or not.
        catalog.mergePublicClass(Class(30, 0, "public"));
        catalog.mergePublicClass(Class(7, 0));
        QCOMPARE(catalog.value(30).ClassName, QString("public"));
        QCOMPARE(catalog.value(30).power, 0);
        QList<int> ids;
        for (const auto& info : catalog.classes()) ids << info.ClassID;
        QCOMPARE(ids, (QList<int>{4, 7, 12, 30}));  // the heartbeat's order
    }

    void heartbeatWarnsAtTheFourthMissOnceUntilRestored() {
        HeartbeatLatch latch;
        QList<bool> due;
        for (int i = 0; i < 6; ++i) due << latch.beat();
        QCOMPARE(due, (QList<bool>{false, false, false, true, true, true}));
        QCOMPARE(latch.missed(), 6);

        QVERIFY(latch.warn());
        QVERIFY(!latch.warn());
        QVERIFY(!latch.warn());
        // An answer resets the count but not the warning: only the link's return does.
        latch.answered();
        QCOMPARE(latch.missed(), 0);
        QVERIFY(latch.warned());
        QVERIFY(!latch.warn());
        QVERIFY(latch.restore());
        QVERIFY(!latch.warned());
        QVERIFY(!latch.restore());  // nothing standing, no notice

        // The next run of misses warns again.
        for (int i = 0; i < 3; ++i) QVERIFY(!latch.beat());
        QVERIFY(latch.beat());
        QVERIFY(latch.warn());
    }

    void answeredHeartbeatsNeverWarn() {
        HeartbeatLatch latch;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(!latch.beat());
            latch.answered();  // answers without classes count as well
        }
        QVERIFY(!latch.warned());
        // A restore without a warning only resets the count.
        latch.beat();
        latch.beat();
        QVERIFY(!latch.restore());
        QCOMPARE(latch.missed(), 0);
    }

    // Steps, one letter each: b a heartbeat out (after the relink check, which writes R when due),
    // a an answer, r the link back, m/n/x the link made again to place 1, to place 2, not made (writes T
    // when the tip is due).
    void unansweredLinkIsMadeAgainAndTipsOnlyWhenThatDidNotHelp_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("seen");
        QTest::newRow("thirty seconds unanswered") << QString("bbbbbbb") << "bbbRbbbRb";
        QTest::newRow("answers in time") << QString("bbabbabb") << "bbabbabb";
        QTest::newRow("made again, then answered") << QString("bbbbmrbbba") << "bbbRbmrbbba";
        QTest::newRow("same place unanswered twice") << QString("bbbbmrbbbbm") << "bbbRbmrbbbRbmT";
        QTest::newRow("tip once until an answer") << QString("mrmrmambmm") << "mrmTrmambmTm";
        QTest::newRow("moved on, no tip") << QString("mrnrm") << "mrnrm";
        QTest::newRow("not made at all") << QString("xx") << "xTx";
    }
    // The link made again under the warning coming back is no news; its first answer is.
    void linkMadeAgainIsRestoredByItsAnswer() {
        HeartbeatLatch latch;
        for (int i = 0; i < 4; ++i) latch.beat();
        QVERIFY(latch.warn());
        QVERIFY(!latch.remade("1"));
        QVERIFY(!latch.restore());
        QVERIFY(latch.warned());
        QCOMPARE(latch.missed(), 0);
        QVERIFY(latch.answered());
        QVERIFY(!latch.warned());
        QVERIFY(!latch.answered());
        // Without a link made again, an answer leaves the warning to the link's own return.
        for (int i = 0; i < 4; ++i) latch.beat();
        QVERIFY(latch.warn());
        QVERIFY(!latch.answered());
        QVERIFY(latch.restore());
    }
    void unansweredLinkIsMadeAgainAndTipsOnlyWhenThatDidNotHelp() {
        QFETCH(QString, steps);
        QFETCH(QString, seen);
        HeartbeatLatch latch;
        QString out;
        for (const QChar step : steps) {
            if (step == 'b' && latch.relinkDue()) out += 'R';
            out += step;
            if (step == 'b') latch.beat();
            if (step == 'a') latch.answered();
            if (step == 'r') latch.restore();
            const QString place = step == 'm' ? "1" : step == 'n' ? "2" : QString();
            if ((step == 'm' || step == 'n' || step == 'x') && latch.remade(place)) out += 'T';
        }
        QCOMPARE(out, seen);
    }
};

QTEST_APPLESS_MAIN(TestMainFormModel)
#include "test_mainformmodel.moc"
