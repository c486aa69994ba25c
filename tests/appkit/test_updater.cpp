/*
 * Runs ReplaceUpdater() in a temporary working folder for each combination of AutoUpdate and
 * AutoUpdate.tmp being present or absent, then checks which of the two files remain and whose
 * content AutoUpdate holds.
 */
#include <QTest>

#include "tempworkdir.h"
#include "updater.h"

class TestUpdater : public QObject {
    Q_OBJECT
private slots:
    void swap_data() {
        QTest::addColumn<bool>("hasUpdater");
        QTest::addColumn<bool>("hasTmp");
        QTest::addColumn<QByteArray>("updaterAfter");  // empty: absent
        QTest::addColumn<bool>("tmpAfter");
        QTest::newRow("both") << true << true << QByteArray("new") << false;
        // A lone AutoUpdate.tmp stays under its own name: the replacement needs an existing
        // AutoUpdate to take the place of.
        QTest::newRow("only tmp") << false << true << QByteArray() << true;
        QTest::newRow("only updater") << true << false << QByteArray("old") << false;
        QTest::newRow("neither") << false << false << QByteArray() << false;
    }
    void swap() {
        QFETCH(bool, hasUpdater);
        QFETCH(bool, hasTmp);
        QFETCH(QByteArray, updaterAfter);
        QFETCH(bool, tmpAfter);
        TempWorkDir work;
        if (hasUpdater) work.write("AutoUpdate", "old");
        if (hasTmp) work.write("AutoUpdate.tmp", "new");
        ReplaceUpdater();
        QCOMPARE(QFile::exists("AutoUpdate"), !updaterAfter.isEmpty());
        // The content tells "new" from "old", which the existence check above cannot.
        if (!updaterAfter.isEmpty()) QCOMPARE(work.read("AutoUpdate"), updaterAfter);
        QCOMPARE(QFile::exists("AutoUpdate.tmp"), tmpAfter);
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
