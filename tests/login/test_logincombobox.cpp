/*
 * Drives the account drop-down of the login window with simulated mouse events, from a single row
 * up to the box working with the stored accounts. A row reports a click with its account, and the
 * box puts that account into its edit field. Deleting a row removes the account from the
 * process-wide store, and signal_deleteItem then tells the owner to fill the box again. Row
 * widgets are made late and may be destroyed late, so the tests flush deferred deletions where an
 * old row could be mistaken for a new one.
 */
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "logincombobox.h"
#include "loginnameitem.h"
#include "namepasswordinformation.h"
#include "serviceconfig.h"
#include "tempworkdir.h"

// The process-wide store is bound to the working directory of its first use: one directory for the suite.
class TestLoginComboBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        // The data directory and the configured password must both be in place before instance()
        // is first called below, because the store opens then and stays closed without its
        // password.
        qputenv("XDG_DATA_HOME", m_work->file("data").toLocal8Bit());
        m_work->write("service.ini", "[service]\nLoginDataPassword=local-db-password\n");
        ServiceConfig::Instance().LoadFrom(m_work->file("service.ini"));
        QVERIFY(NamePasswordInformation::instance()->isOpen());
    }

    void rowLightsUpOnlyWhileHovered() {
        LoginNameItem row;
        row.setAccount("alice");
        auto* button = row.findChild<QPushButton*>("pushButton");
        // isHidden() reads the button's own flag. isVisible() would be false throughout, as the
        // row is never shown.
        QVERIFY(button && button->isHidden());
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QApplication::sendEvent(&row, &enter);
        QVERIFY(!button->isHidden());
        QCOMPARE(row.styleSheet(), QString("background:#1a6fe3;color:#ffffff;"));
        QApplication::sendEvent(&row, &leave);
        QVERIFY(button->isHidden());
        QCOMPARE(row.styleSheet(), QString("background:transparent;color:#000000;"));
    }

    void rowIsChosenByALeftPressAndARelease() {
        LoginNameItem row;
        row.setAccount("<b>bob</b>");
        QSignalSpy chosen(&row, &LoginNameItem::signal_itemText);
        QTest::mouseRelease(&row, Qt::LeftButton);  // no press before: nothing
        QTest::mousePress(&row, Qt::RightButton);
        QTest::mouseRelease(&row, Qt::RightButton);
        QCOMPARE(chosen.count(), 0);
        QTest::mousePress(&row, Qt::LeftButton);
        // A left press arms the row and the next release chooses it, wherever the pointer is by
        // then. That release also disarms it, so the one further down does nothing.
        QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(500, 500));  // released elsewhere
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QString("<b>bob</b>"));  // the account as typed
        QTest::mouseRelease(&row, Qt::LeftButton);
        QCOMPARE(chosen.count(), 1);
    }

    void selectingPutsTheAccountIntoTheBox() {
        LoginComboBox box;
        box.setEditText("typed");
        box.selectItem(0);  // no rows: nothing changes
        QCOMPARE(box.currentText(), QString("typed"));

        box.addAccountItem("alice");
        box.addAccountItem("bob");
        QCOMPARE(box.listView()->count(), 2);
        box.selectItem(1);
        QCOMPARE(box.currentText(), QString("bob"));
        // rowAt() supplies the row although the list was never opened; the click travels from the
        // row's signal to the edit field.
        QTest::mouseClick(box.rowAt(0), Qt::LeftButton);
        QCOMPARE(box.currentText(), QString("alice"));
        box.selectItem(7);  // out of range: nothing
        QCOMPARE(box.currentText(), QString("alice"));
    }

    // The drop-down shows each account's row, made as it first opens.
    void dropDownShowsARowPerAccount() {
        LoginComboBox box;
        box.addAccountItem("alice");
        box.addAccountItem("bob");
        // Adding accounts makes list items but no row widgets yet.
        QVERIFY(box.findChildren<LoginNameItem*>().isEmpty());
        box.show();
        box.showPopup();
        const QStringList accounts{"alice", "bob"};
        for (int i = 0; i < accounts.size(); ++i) {
            auto* row = qobject_cast<LoginNameItem*>(box.listView()->itemWidget(box.listView()->item(i)));
            QVERIFY(row);
            QCOMPARE(row->getAccount(), accounts.at(i));
            QTRY_VERIFY(row->isVisible());
        }
        QCOMPARE(box.findChildren<LoginNameItem*>().size(), 2);
        box.hidePopup();
        QCOMPARE(box.currentText(), QString());  // opening it chose nothing
    }

    void refillAfterClearNeverPicksAnOldRow() {
        LoginComboBox box;
        box.addAccountItem("old");
        box.clear();
        // Widgets given to deleteLater() go when the event loop gets to them, and none runs here.
        // Sending the events by hand makes sure the old row is gone before the new one is added.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        box.addAccountItem("new");
        box.selectItem(0);
        QCOMPARE(box.currentText(), QString("new"));
    }

    void deletingARowForgetsTheAccount() {
        NamePasswordInformation* store = NamePasswordInformation::instance();
        int second = 0;
        // Each call is one second later than the last, so the three writes get different times and
        // the list comes out newest first: c, b, a.
        store->setClock([&] { return QDateTime(QDate(2024, 5, 1), QTime(9, 0)).addSecs(++second); });
        store->writeSqliteData("a", "pa");
        store->writeSqliteData("b", "pb");
        store->writeSqliteData("c", "pc");

        // Fill as the login window does, and again on every deletion.
        LoginComboBox box;
        // Reads the list back from the store, so an account must be deleted there before
        // signal_deleteItem is emitted, or it would reappear. With no accounts left selectItem is
        // skipped and the box has to end up empty.
        auto refill = [&] {
            store->readSqliteDate();
            box.setEditText(store->currentAccount);
            box.clear();
            for (const QString& account : store->accountList) box.addAccountItem(account);
            if (!store->accountList.isEmpty()) box.selectItem(0);
        };
        connect(&box, &LoginComboBox::signal_deleteItem, refill);
        refill();
        QCOMPARE(box.currentText(), QString("c"));

        QSignalSpy deleted(&box, &LoginComboBox::signal_deleteItem);
        // The order covers three positions: "c" is first in c, b, a; "a" is last in b, a; "b" is
        // the only row left. The index is looked up anew each time because every refill shifts the
        // rows.
        for (const QString& gone : QStringList{"c", "a", "b"}) {
            int index = store->accountList.indexOf(gone);
            QVERIFY(index >= 0);
            QTest::mouseClick(box.rowAt(index)->findChild<QPushButton*>("pushButton"), Qt::LeftButton);
            // The clicked button sits inside the row being removed, so this is the point where
            // deferred rows really go, before the next round looks for its own.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!store->accountList.contains(gone));
            QCOMPARE(box.listView()->count(), store->accountList.size());
        }
        QCOMPARE(deleted.count(), 3);
        QVERIFY(store->accountList.isEmpty());
        QCOMPARE(box.currentText(), QString());
    }

private:
    std::unique_ptr<TempWorkDir> m_work;
};

QTEST_MAIN(TestLoginComboBox)
#include "test_logincombobox.moc"
