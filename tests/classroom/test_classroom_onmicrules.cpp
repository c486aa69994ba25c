// The on-mic queue's window-free rules: which ids and lists are taken, who may send which on-mic message,
// and what a new queue list changes in the rows shown.
#include <QTest>

#include "log.h"
#include "onmicrules.h"

namespace {
// Builds the member list the rules take, in the order given and with repeats kept. Only the id and
// the nick are set; the nick is "n" plus the id text, so "5" gets "n5", which rebuildPlan() checks
// again on the rows to add.
std::list<nim_chatroom::ChatRoomMemberInfo> List(const QStringList& accounts) {
    std::list<nim_chatroom::ChatRoomMemberInfo> infos;
    for (const QString& account : accounts) {
        nim_chatroom::ChatRoomMemberInfo info;
        info.account_id_ = account.toStdString();
        info.nick_ = "n" + account.toStdString();
        infos.push_back(info);
    }
    return infos;
}

// The reverse of List() for the ids alone, so a result can be compared with a plain string list,
// order included; nicks are not looked at.
QStringList Accounts(const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
    QStringList out;
    for (const auto& info : infos) out << QString::fromStdString(info.account_id_);
    return out;
}
}  // namespace

// Qt Test runs each private slot as a test and calls it once for every row of the slot with the
// same name plus "_data". A QFETCH must repeat the column's name and exact type, which is why the
// ids in the rows are wrapped in qint64().
class TestOnMicRules : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the log is set up before any rule runs.
    void initTestCase() { LogInit(LOG_DEBUG, 0, nullptr, nullptr); }

    // What the on-mic requests put on the wire for the teacher: 32 bits, sign-extended.
    void teacherIdOnWire_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("wire");
        QTest::newRow("plain") << "10001" << qint64(10001);
        QTest::newRow("largest 32-bit") << "2147483647" << qint64(2147483647);
        // 2147493649 is 2^31 + 10001, so bit 31 is set and reads as the sign: 2147493649 -
        // 4294967296 = -2147473647.
        QTest::newRow("past 31 bits turns negative") << "2147493649" << qint64(-2147473647);
        // 4294977297 is 2^32 + 10001; dropping the bits above 32 leaves 10001.
        QTest::newRow("past 32 bits keeps the low bits") << "4294977297" << qint64(10001);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("no number") << "abc" << qint64(0);
    }
    void teacherIdOnWire() {
        QFETCH(QString, text);
        QFETCH(qint64, wire);
        QCOMPARE(OnMicRules::TeacherIdOnWire(text), wire);
    }

    void accountId_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("id");
        QTest::newRow("plain") << "10002" << qint64(10002);
        // 2^32 + 1: account ids keep 64 bits, where the teacher's wire form would cut this one to
        // 1.
        QTest::newRow("above 32 bits") << "4294967297" << qint64(4294967297LL);
        QTest::newRow("leading zero kept as its value") << "010002" << qint64(10002);
        // 0 is also the answer for text that is refused, so a caller can't tell the two apart;
        // usableList_data() has "0" dropped like any bad id.
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("sign") << "-5" << qint64(0);
        // Common number parsers take a leading plus or space, so this row and the " 12" one need a
        // stricter check than a successful conversion.
        QTest::newRow("plus") << "+5" << qint64(0);
        QTest::newRow("trailing text") << "12ab" << qint64(0);
        QTest::newRow("space") << " 12" << qint64(0);
        QTest::newRow("overflow") << "99999999999999999999" << qint64(0);
        // 2^63, one more than the largest qint64, 9223372036854775807.
        QTest::newRow("just past int64") << "9223372036854775808" << qint64(0);
    }
    void accountId() {
        QFETCH(QString, text);
        QFETCH(qint64, id);
        QCOMPARE(OnMicRules::AccountId(text.toStdString()), id);
    }

    // A list keeps its first five usable entries, in order.
    void usableList_data() {
        QTest::addColumn<QStringList>("in");
        QTest::addColumn<QStringList>("out");
        QTest::newRow("short") << QStringList{"1", "2"} << QStringList{"1", "2"};
        QTest::newRow("seven") << QStringList{"1", "2", "3", "4", "5", "6", "7"}
                               << QStringList{"1", "2", "3", "4", "5"};
        // "x", "" and "-3" go first, leaving 1 to 6, and the limit then cuts 6. Counting before
        // dropping would look at x, 1, "", 2, -3 and keep just 1 and 2.
        QTest::newRow("bad ids dropped before counting")
            << QStringList{"x", "1", "", "2", "-3", "3", "4", "5", "6"}
            << QStringList{"1", "2", "3", "4", "5"};
        QTest::newRow("nothing usable") << QStringList{"a", "0"} << QStringList{};
    }
    void usableList() {
        QFETCH(QStringList, in);
        QFETCH(QStringList, out);
        QCOMPARE(Accounts(OnMicRules::Usable(List(in))), out);
    }

    // Types 7 to 9 only from the teacher the window knows; type 10 only from the student it names.
    void senders_data() {
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("accid");
        QTest::addColumn<bool>("fromTeacher");
        QTest::addColumn<bool>("fromStudent");
        QTest::newRow("teacher") << "10001"
                                 << "10001"
                                 << "10002" << true << false;
        QTest::newRow("the named student") << "10001"
                                           << "10002"
                                           << "10002" << false << true;
        QTest::newRow("another member") << "10001"
                                        << "10003"
                                        << "10002" << false << false;
        // With no teacher id known, nobody counts as the teacher, not even a sender with a valid
        // id.
        QTest::newRow("no teacher known") << ""
                                          << "10001"
                                          << "10002" << false << false;
        // Sender and named student are equal here, both empty, so comparing them alone would
        // wrongly accept the message.
        QTest::newRow("empty sender") << "10001"
                                      << ""
                                      << "" << false << false;
    }
    void senders() {
        QFETCH(QString, teacher);
        QFETCH(QString, sender);
        QFETCH(QString, accid);
        QFETCH(bool, fromTeacher);
        QFETCH(bool, fromStudent);
        QCOMPARE(OnMicRules::FromTeacher(teacher, sender.toStdString(), "test"), fromTeacher);
        QCOMPARE(OnMicRules::FromNamedStudent(accid.toStdString(), sender.toStdString()), fromStudent);
    }

    // The rebuild: rows the list lacks go (two adjacent ones included), new entries come in list order.
    void rebuildPlan_data() {
        QTest::addColumn<QList<qint64>>("shown");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QList<qint64>>("drop");
        QTest::addColumn<QList<qint64>>("add");
        QTest::addColumn<bool>("differs");
        QTest::newRow("all new") << QList<qint64>{} << QStringList{"3", "1", "2"} << QList<qint64>{}
                                 << QList<qint64>{3, 1, 2} << true;
        QTest::newRow("same") << QList<qint64>{1, 2} << QStringList{"1", "2"} << QList<qint64>{}
                              << QList<qint64>{} << false;
        // Order alone is no difference: nothing is dropped or added, and the rows shown stay as
        // they are.
        QTest::newRow("same ids, other order")
            << QList<qint64>{1, 2} << QStringList{"2", "1"} << QList<qint64>{} << QList<qint64>{} << false;
        // 2 and 3 sit side by side: a loop that removes 2 and then steps on would skip 3.
        QTest::newRow("two adjacent dropped") << QList<qint64>{1, 2, 3, 4} << QStringList{"1", "4"}
                                              << QList<qint64>{2, 3} << QList<qint64>{} << true;
        QTest::newRow("dropped and added")
            << QList<qint64>{1, 2} << QStringList{"2", "5"} << QList<qint64>{1} << QList<qint64>{5} << true;
        // The second 7 must be checked against the entries already planned, since the rows shown
        // hold no 7 yet.
        QTest::newRow("duplicate entry added once")
            << QList<qint64>{} << QStringList{"7", "7"} << QList<qint64>{} << QList<qint64>{7} << true;
    }
    void rebuildPlan() {
        QFETCH(QList<qint64>, shown);
        QFETCH(QStringList, list);
        QFETCH(QList<qint64>, drop);
        QFETCH(QList<qint64>, add);
        QFETCH(bool, differs);
        const auto infos = List(list);
        const OnMicRules::Rebuild plan = OnMicRules::Plan(shown, infos);
        QCOMPARE(plan.drop, drop);
        QList<qint64> added;
        // The nick must travel with its id into the new row, so a mix-up between entries fails
        // here even when the ids are right.
        for (const ConsumerInfo& info : plan.add) {
            added << info.userId;
            QCOMPARE(info.nick, "n" + QString::number(info.userId));
        }
        QCOMPARE(added, add);
        // Differs() must agree with the plan: in the rows above it is true exactly when something
        // is dropped or added.
        QCOMPARE(OnMicRules::Differs(shown, infos), differs);
    }

    // A student's window (own id 10002) and the teacher's on or off message: the current on-mic id follows
    // the latest one, and an own on-mic, asked for or publishing, ends when another student is put on.
    void studentStatus_data() {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<QString>("ownOnMic");  // "", "asked" (push address on its way) or "publishing"
        QTest::addColumn<bool>("on");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("askPush");
        QTest::addColumn<bool>("stopOwn");
        QTest::addColumn<qint64>("dropRow");
        QTest::addColumn<qint64>("after");
        // A dropRow of 0 means no row goes, and a current of 0 means nobody is on mic.
        QTest::newRow("another put on")
            << qint64(0) << "" << true << qint64(10003) << false << false << qint64(0) << qint64(10003);
        QTest::newRow("the current taken off")
            << qint64(10003) << "" << false << qint64(10003) << false << false << qint64(10003) << qint64(0);
        // The off message still removes the row of 10004, but 10003 stays current because the ids
        // don't match.
        QTest::newRow("someone else taken off") << qint64(10003) << "" << false << qint64(10004) << false
                                                << false << qint64(10004) << qint64(10003);
        // 10004 is still current when 10003 is put on, so the on message itself has to clear the
        // old row.
        QTest::newRow("put on after a missed off") << qint64(10004) << "" << true << qint64(10003) << false
                                                   << false << qint64(10004) << qint64(10003);
        QTest::newRow("own put on") << qint64(10003) << "" << true << qint64(10002) << true << false
                                    << qint64(10003) << qint64(10002);
        // A repeated on message must not ask for a second push address or drop the student's own
        // row.
        QTest::newRow("own put on again while publishing")
            << qint64(10002) << "publishing" << true << qint64(10002) << false << false << qint64(0)
            << qint64(10002);
        QTest::newRow("another put on while own publishes")
            << qint64(10002) << "publishing" << true << qint64(10003) << false << true << qint64(10002)
            << qint64(10003);
        // Nothing is published yet, but the request is pending, so stopOwn must be true here too;
        // otherwise the late address could start a publish after 10003 took over.
        QTest::newRow("another put on before the own address came")
            << qint64(10002) << "asked" << true << qint64(10003) << false << true << qint64(10002)
            << qint64(10003);
        QTest::newRow("own taken off") << qint64(10002) << "publishing" << false << qint64(10002) << false
                                       << true << qint64(10002) << qint64(0);
    }
    void studentStatus() {
        QFETCH(qint64, current);
        QFETCH(QString, ownOnMic);
        QFETCH(bool, on);
        QFETCH(qint64, id);
        QFETCH(bool, askPush);
        QFETCH(bool, stopOwn);
        QFETCH(qint64, dropRow);
        QFETCH(qint64, after);
        OnMicRules::StudentOnMic state;
        state.own = 10002;
        state.current = current;
        // "asked" sets only this flag, while "publishing" sets this and the next one.
        state.ownWanted = !ownOnMic.isEmpty();
        state.ownPublishing = ownOnMic == "publishing";
        const OnMicRules::StudentOnMicStep step = OnMicRules::StudentStatus(state, on, id);
        QCOMPARE(step.askPushAddress, askPush);
        QCOMPARE(step.stopOwn, stopOwn);
        QCOMPARE(step.dropRow, dropRow);
        // The new current id is read from the returned step, not from the state passed in.
        QCOMPARE(step.current, after);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestOnMicRules)
#include "test_classroom_onmicrules.moc"
