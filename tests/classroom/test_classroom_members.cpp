// The member list's window-free parts: row texts and ids, the model and its sorted view, the
// notifications' lines and effects, who may send a room mute or an arrival, and the chat input's lock.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "classmembericonload.h"
#include "recpictoround.h"
#include "memberlistitemmodel.h"
#include "memberrules.h"
#include "membersortproxymodel.h"

namespace {
// The display text equals the account, so an overwritten text is easy to spot. Type 0 is a plain
// member and higher types are staff. Passing false for confirmed makes a row that merely claims
// its type.
MemberItemInfo Row(const QString& account, int type = 0, bool muted = false, bool confirmed = true) {
    MemberItemInfo m;
    m.account = account;
    m.id = MemberRules::leadingId(account);
    m.displayText = account;
    m.type = type;
    m.muted = muted;
    m.state = 1;
    m.staffConfirmed = confirmed;
    return m;
}

// Target ids count up from 10002 along with the nicks, so {"小明", "小红"} become 10002 and 10003. The
// operator is fixed, and its nick is the one the expected lines name.
nim_chatroom::ChatRoomNotification Notice(int id, const std::list<std::string>& nicks) {
    nim_chatroom::ChatRoomNotification n;
    n.id_ = id;
    n.operator_id_ = "10001";
    n.operator_nick_ = "王老师";
    n.target_nick_ = nicks;
    for (std::size_t i = 0; i < nicks.size(); ++i) n.target_ids_.push_back(std::to_string(10002 + i));
    return n;
}

// Keeps the row order. Taking the base class lets the same helper read either the model or its
// sorted view, so a test can compare the order in both.
QStringList Accounts(const QAbstractItemModel& model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.index(i, 0).data(MemberListItemModel::AccountRole).toString();
    return out;
}
}  // namespace

class TestClassroomMembers : public QObject {
    Q_OBJECT
private slots:
    void leadingId_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<qint64>("id");
        QTest::newRow("plain") << "10002" << qint64(10002);
        QTest::newRow("digits then letters") << "123abc" << qint64(123);
        QTest::newRow("no leading digit") << "abc123" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        // The largest qint64 is still taken as it is. One more must give 0, not a wrapped negative
        // number, the clamped maximum or the digits that happen to fit.
        QTest::newRow("largest 64-bit") << "9223372036854775807" << qint64(9223372036854775807LL);
        QTest::newRow("one past it") << "9223372036854775808" << qint64(0);
        QTest::newRow("far too many digits") << "123456789012345678901234567890" << qint64(0);
        QTest::newRow("leading blank is no digit") << " 42" << qint64(0);
    }
    void leadingId() {
        QFETCH(QString, account);
        QTEST(MemberRules::leadingId(account), "id");
    }

    // The nick loses exactly its last three characters once the line passes 230 px; never twice.
    void displayTextCut() {
        const QFont font = MemberRules::rowFont();
        const QFontMetrics metrics(font);
        const QString account = "10002";
        QCOMPARE(MemberRules::displayText("小明", account, font), QString("小明 (10002)"));

        // Grows the nick until the line first passes 230 px, so the limit is met whatever font is
        // installed. A line of exactly 230 px still counts as fitting.
        QString nick = "a";
        while (metrics.boundingRect(nick + " (10002)").width() <= 230) nick += "a";
        const QString cut = MemberRules::displayText(nick, account, font);
        // Three characters go and three dots come, before the account is added: a nick of 30
        // letters keeps 27 of them.
        QCOMPARE(cut, nick.left(nick.size() - 3) + "... (10002)");

        // Of 200 wide characters, 197 remain. The result is still wider than 230 px, which proves
        // that the cut isn't repeated until the line fits.
        const QString huge(200, QChar(0x738b));
        const QString once = MemberRules::displayText(huge, account, font);
        QCOMPARE(once, huge.left(197) + "... (10002)");
        QVERIFY(metrics.boundingRect(once).width() > 230);
    }

    // The expected texts belong to one notice with two targets and are compared exactly, blanks
    // included: 303 has no blank between the operator and 拉黑, while 304 has one before 解除拉黑.
    void notificationLines_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("effect");
        using E = MemberRules::Effect;
        const QString a = "小明", b = "小红";
        // 301 and 302 write no line but do have an effect, while 303 writes lines and has none.
        // Text and effect are separate decisions, so a change to one needs a look at the other.
        QTest::newRow("301 entered") << 301 << QStringList() << int(E::MemberEntered);
        QTest::newRow("302 left") << 302 << QStringList() << int(E::MemberLeft);
        QTest::newRow("303 blacklisted")
            << 303 << QStringList{a + " 被 王老师拉黑", b + " 被 王老师拉黑"} << int(E::None);
        QTest::newRow("304") << 304 << QStringList{a + " 被 王老师 解除拉黑", b + " 被 王老师 解除拉黑"}
                             << int(E::None);
        QTest::newRow("305 muted, one line per target")
            << 305 << QStringList{a + " 被 王老师 禁言", b + " 被 王老师 禁言"} << int(E::Muted);
        QTest::newRow("306") << 306 << QStringList{a + " 被 王老师 解除禁言", b + " 被 王老师 解除禁言"}
                             << int(E::Unmuted);
        QTest::newRow("307") << 307
                             << QStringList{a + " 被 王老师 设置为管理员", b + " 被 王老师 设置为管理员"}
                             << int(E::None);
        QTest::newRow("308") << 308 << QStringList{a + " 被 王老师 取消管理员", b + " 被 王老师 取消管理员"}
                             << int(E::None);
        QTest::newRow("309") << 309
                             << QStringList{a + " 被 王老师 设置为固定成员", b + " 被 王老师 设置为固定成员"}
                             << int(E::None);
        QTest::newRow("310") << 310
                             << QStringList{a + " 被 王老师 取消固定成员", b + " 被 王老师 取消固定成员"}
                             << int(E::None);
        QTest::newRow("311 closed: the operator, once")
            << 311 << QStringList{"王老师 关闭了聊天室"} << int(E::None);
        QTest::newRow("312 updated") << 312 << QStringList{"聊天室信息更新了"} << int(E::None);
        QTest::newRow("313 kicked") << 313
                                    << QStringList{a + " 被 王老师 踢出了聊天室",
                                                   b + " 被 王老师 踢出了聊天室"}
                                    << int(E::Kicked);
        QTest::newRow("314") << 314 << QStringList{a + " 被 王老师 临时禁言", b + " 被 王老师 临时禁言"}
                             << int(E::None);
        QTest::newRow("315") << 315 << QStringList{a + " 被 王老师 取消禁言", b + " 被 王老师 取消禁言"}
                             << int(E::None);
        // An id outside the known range must give neither a line nor an effect, so that an
        // unfamiliar notification leaves the chat and the list as they are.
        QTest::newRow("unknown id") << 399 << QStringList() << int(E::None);
    }
    // The same two-target notice is used for each id. effectOf() sees the id alone, so whom the
    // effect applies to has to come from the notice itself.
    void notificationLines() {
        QFETCH(int, id);
        QTEST(MemberRules::greyTexts(Notice(id, {"小明", "小红"})), "lines");
        QTEST(int(MemberRules::effectOf(id)), "effect");
    }

    // Peer names in the view's lines are text.
    void linesEscapeNames() {
        // These lines are HTML, so an unescaped nick could format the chat or, as with the <img>
        // below, pull in a picture. The line is checked both for the escaped form and for the
        // absence of the raw tag.
        const QString line = MemberRules::greyLine("<b>x</b> & 被");
        QVERIFY(line.contains("&lt;b&gt;x&lt;/b&gt; &amp; 被"));
        QVERIFY(!line.contains("<b>"));
        QVERIFY(MemberRules::flowerLine("<img src=x>").contains("&lt;img src=x&gt; 送给老师"));
        QVERIFY(MemberRules::arrivalLine("<i>a</i>", false).contains("&lt;i&gt;a&lt;/i&gt;退出教室"));
    }

    // A room mute is taken when the sender is empty, equals the known teacher or is confirmed
    // staff. One of these is enough.
    void senderChecks_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<bool>("confirmedStaff");
        QTest::addColumn<bool>("taken");
        QTest::newRow("this window itself") << ""
                                            << "10001" << false << true;
        // The teacher passes by account alone, even while the service hasn't confirmed that
        // account as staff.
        QTest::newRow("the class's teacher") << "10001"
                                             << "10001" << false << true;
        QTest::newRow("a student, teacher known") << "10002"
                                                  << "10001" << false << false;
        QTest::newRow("staff listed by the service") << "10005"
                                                     << "10001" << true << true;
        // Not knowing the teacher must not let everybody through: 10002 doesn't match the empty
        // account and isn't confirmed, so it is refused.
        QTest::newRow("teacher unknown, a student") << "10002"
                                                    << "" << false << false;
        QTest::newRow("teacher unknown, listed staff") << "10001"
                                                       << "" << true << true;
    }
    void senderChecks() {
        QFETCH(QString, sender);
        QFETCH(QString, teacher);
        QFETCH(bool, confirmedStaff);
        QTEST(MemberRules::roomMuteSenderEntitled(sender.toStdString(), teacher, confirmedStaff), "taken");
    }

    void arrivalSender() {
        QVERIFY(MemberRules::arrivalSenderEntitled("10002", "10002"));
        QVERIFY(!MemberRules::arrivalSenderEntitled("10003", "10002"));
        // Two empty accounts are equal, yet a message with neither a sender nor a named user must
        // not pass as somebody's own arrival.
        QVERIFY(!MemberRules::arrivalSenderEntitled("", ""));
    }

    // The reasons are ranked: lost room, then own mute, then room mute. The first two lock staff
    // as well, the room mute only role 0. The text names the highest reason that applies and is
    // empty when the input is free.
    void inputLock_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("text");
        const QString ownText = "您已被管理员禁言！", roomText = "全体禁言,仅管理员可以发言！";
        const QString lostText = "聊天重连中，连上后可以发言…";
        QTest::newRow("free") << false << false << false << 0 << false << QString();
        QTest::newRow("room mute locks a student") << false << true << false << 0 << true << roomText;
        QTest::newRow("room mute spares the teacher") << false << true << false << 1 << false << QString();
        QTest::newRow("room mute spares the third role") << false << true << false << 2 << false << QString();
        QTest::newRow("own mute locks a student") << true << false << false << 0 << true << ownText;
        QTest::newRow("own mute locks staff too") << true << false << false << 1 << true << ownText;
        // Lifting a member's own mute must not unlock the input by itself: with own false and room
        // still true, a student stays locked and now reads the room's text.
        QTest::newRow("own unmute during a room mute: still locked")
            << false << true << false << 0 << true << roomText;
        QTest::newRow("both: the own mute is named") << true << true << false << 0 << true << ownText;
        QTest::newRow("lost room locks a student") << false << false << true << 0 << true << lostText;
        QTest::newRow("lost room locks the teacher") << false << false << true << 1 << true << lostText;
        QTest::newRow("lost room is named before a mute") << true << true << true << 0 << true << lostText;
    }
    void inputLock() {
        QFETCH(bool, own);
        QFETCH(bool, room);
        QFETCH(bool, lost);
        QFETCH(int, role);
        MemberRules::InputLock lock;
        lock.ownMuted = own;
        lock.roomMuted = room;
        lock.roomLost = lost;
        lock.role = role;
        QTEST(lock.locked(), "locked");
        QTEST(lock.text(), "text");
    }

    // A second answer listing an account adds no row and leaves the first values; rows are found by
    // account after removals.
    void modelKeepsFirstAndIndexes() {
        MemberListItemModel model;
        model.addMembers({Row("10001", 2), Row("10002"), Row("10003")});
        // The repeated row differs from the stored one in both its text and its mute flag, so an
        // overwrite would show in one of the two checks below.
        MemberItemInfo again = Row("10002", 0, true);
        again.displayText = "changed";
        model.addMembers({again, Row("10004")});
        QCOMPARE(Accounts(model), (QStringList{"10001", "10002", "10003", "10004"}));
        QCOMPARE(model.index(1).data(MemberListItemModel::DisplayTextRole).toString(), QString("10002"));
        QCOMPARE(model.index(1).data(MemberListItemModel::MutedRole).toBool(), false);
        // Removing row 1 moves 10003 to row 1 and 10004 to row 2. An account lookup that wasn't
        // renumbered would still answer 3 for 10004.
        model.removeMember("10002");
        QCOMPARE(model.rowOfAccount("10004"), std::optional<int>(2));
        QCOMPARE(model.rowOfAccount("10002"), std::nullopt);
        model.removeMember("nobody");
        QCOMPARE(model.rowCount(), 3);
        // Two different refusals: the display text can't be written even on a valid row, and the
        // mute flag can't be written through an invalid index, which is what index(-1, 0) yields.
        QVERIFY(!model.setData(model.index(0), true, MemberListItemModel::DisplayTextRole));
        QVERIFY(!model.setData(model.index(-1, 0), true, MemberListItemModel::MutedRole));
    }

    // One reset per answer, however many members it lists.
    void oneResetPerAnswer() {
        MemberListItemModel model;
        // Attached before the rows go in, so that the reset caused by addMembers() itself is
        // counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QList<MemberItemInfo> rows;
        for (int i = 0; i < 500; ++i) rows << Row(QString::number(20000 + i));
        model.addMembers(rows);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 500);

        // A single arrival or departure moves its row only; the sorted view still puts staff first.
        MemberSortProxyModel sorted;
        // The view is attached when the 500 rows are already there. From here on it has to follow
        // single inserts and removals without a reset to lean on.
        sorted.setSourceModel(&model);
        model.addMember(Row("10001", 2));
        QCOMPARE(sorted.index(0, 0).data(MemberListItemModel::AccountRole).toString(), QString("10001"));
        model.removeMember("20000");
        // Still only the reset from the bulk add. One row in and one out leaves 500, and the
        // removed account must be gone from the view too.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(sorted.rowCount(), 500);
        QVERIFY(!sorted.indexOfAccount("20000").isValid());
    }

    // Lifting the room mute clears only what it set: rows the service muted stay marked; confirmed staff
    // is never marked, a member's own claim to be staff spares nothing.
    void roomMuteKeepsIndividualMutes() {
        // The rows are confirmed staff, a student, a student muted individually and one claiming
        // type 2 without confirmation. The room mute marks the last three, and lifting it leaves
        // only 10003 marked. That works only if the individual mute is remembered apart from the
        // room's.
        MemberListItemModel model;
        model.addMembers(
            {Row("10001", 2), Row("10002"), Row("10003", 0, true), Row("10009", 2, false, false)});
        const auto muted = [&](const QString& account) {
            return model.index(*model.rowOfAccount(account)).data(MemberListItemModel::MutedRole).toBool();
        };
        model.setRoomMuted(true);
        QVERIFY(!muted("10001"));
        QVERIFY(muted("10002"));
        QVERIFY(muted("10003"));
        QVERIFY(muted("10009"));
        model.setRoomMuted(false);
        QVERIFY(!muted("10002"));
        QVERIFY(muted("10003"));
        QVERIFY(!muted("10009"));
    }

    // Highest type first; members of one type keep the order they came in.
    void proxyOrder() {
        // The view is connected while the model is empty, so its order has to be kept up on later
        // inserts. "e" lands behind the other type 0 rows, and "u" behind "t", which came earlier
        // with the same type 2.
        MemberListItemModel model;
        MemberSortProxyModel proxy;
        proxy.setSourceModel(&model);
        model.addMembers({Row("a"), Row("b", 1), Row("c"), Row("t", 2), Row("d")});
        QCOMPARE(Accounts(proxy), (QStringList{"t", "b", "a", "c", "d"}));
        model.addMember(Row("e"));
        model.addMember(Row("u", 2));
        QCOMPARE(Accounts(proxy), (QStringList{"t", "u", "b", "a", "c", "d", "e"}));
    }

    // An avatar in the cache is found by its URL's cache name, whatever the account: no download (the
    // address would refuse it). A URL that is not http or https is not fetched.
    void avatarFromTheCacheByUrl() {
        QTemporaryDir work;
        const QString before = QDir::currentPath();
        // The cache folder "icon" is relative to the current directory, so the test moves into a
        // temporary one to control what the loader finds there.
        QVERIFY(QDir::setCurrent(work.path()));
        QDir().mkpath("icon");
        const QString url = "http://127.0.0.1:1/avatar/teacher.png";
        QImage green(40, 40, QImage::Format_RGB32);
        green.fill(Qt::green);
        // The file name comes from the URL alone, without the account. PNG is lossless, which
        // allows the exact colour comparison at the end.
        QVERIFY(green.save("icon/" + RecPicToRound::urlFileBaseName(url) + ".png"));

        ClassMemberIconLoad loader;
        QSignalSpy finished(&loader, &ClassMemberIconLoad::signal_finished);
        loader.addTask("10001", url);
        loader.addTask("10002", "file:///etc/passwd");
        loader.startIfIdle();
        // Being idle and having delivered the signal are waited for separately, as one may come
        // before the other. Two tasks give one signal: the file URL must produce none.
        QTRY_VERIFY(!loader.isWorking());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QString("10001"));
        const QImage shown = finished.at(0).at(1).value<QPixmap>().toImage();
        QCOMPARE(QColor(shown.pixel(25, 25)), QColor(Qt::green));
        // Leaves the temporary directory before it is deleted at the end of this scope, and puts
        // later cases back where they started.
        QDir::setCurrent(before);
    }

    // The mask's opaque corners become transparent; the avatar shows inside the circle.
    void roundAvatar() {
        // The source is twice as wide as it is high, yet the result must be 50x50. Pixel (1, 1)
        // lies about 34 px from the centre, outside the circle's radius of 25, while (25, 25) is
        // its middle.
        QImage red(80, 40, QImage::Format_ARGB32);
        red.fill(Qt::red);
        const QImage round = ClassMemberIconLoad::makeRoundAvatar(red, 50, 50);
        QCOMPARE(round.size(), QSize(50, 50));
        QCOMPARE(qAlpha(round.pixel(1, 1)), 0);
        QCOMPARE(QColor(round.pixel(25, 25)), QColor(Qt::red));
    }
};

// The font metrics and QPixmap used above need a GUI application object, and the retrying checks
// need an event loop. QTEST_MAIN supplies both, which a main without an application would not.
QTEST_MAIN(TestClassroomMembers)
#include "test_classroom_members.moc"
