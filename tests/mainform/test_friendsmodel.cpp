/*
 * Checks the decision logic behind the friend list and the tray with plain values, without a
 * window or a server. Friend accounts are split into batches whose answers decide when the
 * sessions are asked for. Incoming messages are routed by window, friendship and waiting state,
 * and tray clicks drain a queue. Searches filter friends and classes, and the tray menu is placed
 * by pure geometry. Each test builds its own objects, so none depends on another having run first.
 */
#include <QTest>

#include "chatrouting.h"
#include "friendcardbatches.h"
#include "friendsearch.h"
#include "traymenuwidget.h"

// QTest stores data columns through the meta-type system, so the Route column and its QFETCH rely
// on this. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ChatRouting::Route)

namespace {
// Numbers the accounts from 1000, so accounts(3) gives 1000, 1001 and 1002. The tests below name
// these ids literally, so a new start value breaks them.
std::list<std::string> accounts(int n) {
    std::list<std::string> list;
    for (int i = 0; i < n; ++i) list.push_back(std::to_string(1000 + i));
    return list;
}
std::vector<std::string> asVector(const std::list<std::string>& list) { return {list.begin(), list.end()}; }
UserInfo contact(const QString& accid, const QString& nick, const QString& alias = QString()) {
    UserInfo u;
    u.accid = accid;
    u.nick = nick;
    u.alias = alias;
    return u;
}
}  // namespace

// QTest pairs a slot with its _data twin by name and runs it once per row, so both must be renamed
// together.
class TestFriendsModel : public QObject {
    Q_OBJECT
private slots:
    void batches_data();
    void batches();
    void sessionsAskedOnceWithoutAnswer();
    void laterCardsDoNotAskAgain();
    void routing_data();
    void routing();
    void strangerFromExtension();
    void trayClicks();
    void search();
    void trayMenuPlacement_data();
    void trayMenuPlacement();
};

void TestFriendsModel::batches_data() {
    QTest::addColumn<int>("friends");
    QTest::addColumn<QList<int>>("sizes");
    // The rows sit on both sides of the limit of 150. No friends must give no batch at all, not
    // one empty batch.
    QTest::newRow("none") << 0 << QList<int>{};
    QTest::newRow("149") << 149 << QList<int>{149};
    QTest::newRow("150") << 150 << QList<int>{150};
    QTest::newRow("151") << 151 << QList<int>{150, 1};
}

void TestFriendsModel::batches() {
    QFETCH(int, friends);
    QFETCH(QList<int>, sizes);
    FriendCardBatches round;
    const auto batches = round.start(accounts(friends));
    QList<int> got;
    for (const auto& b : batches) got.append(int(b.size()));
    QCOMPARE(got, sizes);
    // Without a batch no answer can arrive, so the sessions are due straight after start, and
    // taking them uses that up.
    if (batches.empty()) {
        QVERIFY(round.takeSessionsDue());
        QVERIFY(!round.takeSessionsDue());
        return;
    }
    // Answers in any order: the sessions are due with the last one, and only then.
    for (std::size_t i = batches.size(); i-- > 0;) QCOMPARE(round.answered(asVector(batches[i])), i == 0);
    // The true from the last answer already counted as the one request, so nothing is left to
    // take.
    QVERIFY(!round.takeSessionsDue());
}

void TestFriendsModel::sessionsAskedOnceWithoutAnswer() {
    FriendCardBatches round;
    const auto batches = round.start(accounts(151));
    QVERIFY(!round.answered(asVector(batches[0])));
    QVERIFY(round.waiting());
    // The second batch was answered empty, which never arrives: the wait ends it.
    QVERIFY(round.takeSessionsDue());
    QVERIFY(!round.waiting());
    // The late answer completes the round, yet returns false because the sessions were already
    // taken.
    QVERIFY(!round.answered(asVector(batches[1])));
}

void TestFriendsModel::laterCardsDoNotAskAgain() {
    FriendCardBatches round;
    const auto batches = round.start(accounts(3));
    // One card out of three is enough: any account of a batch marks the whole batch as answered.
    QVERIFY(round.answered({"1001"}));
    QVERIFY(!round.answered({"5555"}));  // a friend added later
    // A new login starts a new round.
    round.start(accounts(1));
    QVERIFY(round.answered({"1000"}));
}

void TestFriendsModel::routing_data() {
    QTest::addColumn<int>("sessionType");
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("isFriend");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<ChatRouting::Route>("route");
    using R = ChatRouting::Route;
    // Window and friend are both true here, and the window wins.
    QTest::newRow("open window") << 0 << true << true << false << R::Window;
    QTest::newRow("friend") << 0 << false << true << false << R::Friend;
    QTest::newRow("stranger new") << 0 << false << false << false << R::Stranger;
    QTest::newRow("stranger waiting") << 0 << false << false << true << R::StrangerWaiting;
    // The same flags as the open window row, but session type 1 overrides them.
    QTest::newRow("team message") << 1 << true << true << false << R::Ignore;
}

void TestFriendsModel::routing() {
    QFETCH(int, sessionType);
    QFETCH(bool, window);
    QFETCH(bool, isFriend);
    QFETCH(bool, waiting);
    QFETCH(ChatRouting::Route, route);
    nim::IMMessage msg;
    msg.session_type_ = nim::NIMSessionType(sessionType);
    QCOMPARE(ChatRouting::route(msg, window, isFriend, waiting), route);
}

void TestFriendsModel::strangerFromExtension() {
    nim::IMMessage msg;
    msg.sender_accid_ = "77";
    msg.readonly_sender_nickname_ = "Zed";
    msg.msg_setting_.server_ext_ = "{\"icon\":\"http://h/i.png\",\"signature\":\"sig\"}";
    UserInfo u = ChatRouting::strangerRecord(msg);
    QCOMPARE(u.accid, QString("77"));
    QCOMPARE(u.nick, QString("Zed"));
    QCOMPARE(u.relation, 2);
    QCOMPARE(u.icon, QString("http://h/i.png"));
    QCOMPARE(u.signature, QString("sig"));
    // An icon that is valid JSON but not a string must leave the field empty.
    msg.msg_setting_.server_ext_ = "{\"icon\":[1]}";
    QVERIFY(ChatRouting::strangerRecord(msg).icon.isEmpty());
}

void TestFriendsModel::trayClicks() {
    TrayQueue queue;
    // Added in reverse of the expected order. Accounts compare as text, so "100" comes before "20"
    // although the number is larger.
    queue.addChat(contact("20", "b"));
    queue.addChat(contact("100", "a"));  // smaller account text
    queue.setSysMsgPending(true);
    TrayQueue::Click c = queue.click();
    QCOMPARE(c.action, TrayQueue::Action::OpenChat);
    QCOMPARE(c.contact.accid, QString("100"));
    // Blinking goes on while another chat or the request is pending.
    QVERIFY(!c.stopBlink);
    c = queue.click();
    QCOMPARE(c.contact.accid, QString("20"));
    QVERIFY(!c.stopBlink);
    c = queue.click();  // chat before request box
    QCOMPARE(c.action, TrayQueue::Action::ShowRequests);
    QVERIFY(c.stopBlink);
    QVERIFY(!queue.sysMsgPending());
    c = queue.click();
    QCOMPARE(c.action, TrayQueue::Action::ShowMain);
    QVERIFY(c.stopBlink);
}

void TestFriendsModel::search() {
    QMap<std::string, UserInfo> friends;
    // Matches only through the alias and only when case is ignored, since "zed" does not contain
    // "abc". The row name then prefers the alias over the nick.
    friends.insert("3", contact("3", "zed", "ABCD"));
    friends.insert("1", contact("1", "abcx"));
    friends.insert("2", contact("2", "nobody"));
    const QList<UserInfo> found = FriendSearch::friends("abc", friends);
    QCOMPARE(found.size(), 2);
    QCOMPARE(found[0].accid, QString("1"));  // account order
    QCOMPARE(found[1].accid, QString("3"));
    QCOMPARE(FriendSearch::rowName(found[1]), QString("ABCD(3)"));
    QCOMPARE(FriendSearch::rowName(found[0]), QString("abcx(1)"));

    zq_mainform::ClassItemInfo a, b;
    a.ClassID = 512;
    a.CourseName = "Math";
    b.ClassID = 7;
    b.CourseName = "History 12";
    // "12" is found in the id 512 of one class and in the course name of the other.
    const auto classes = FriendSearch::classes("12", {b, a});
    QCOMPARE(classes.size(), 2);
    QCOMPARE(FriendSearch::classes("MATH", {a, b}).size(), 1);
    QVERIFY(!FriendSearch::isSearchText(QStringLiteral("搜索：课程、教室")));
    QVERIFY(!FriendSearch::isSearchText(QString()));
}

void TestFriendsModel::trayMenuPlacement_data() {
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("at");
    // x is the icon's left minus half the menu width, 1000 - 64 = 936, and y is its top minus the
    // menu height, 776 - 78 = 698.
    QTest::newRow("bottom tray") << QRect(1000, 776, 24, 24) << QPoint(936, 698);
    QTest::newRow("top tray: below the icon") << QRect(1000, 0, 24, 24) << QPoint(936, 24);
    // 1270 - 64 = 1206 would run off the screen, so x is held at 1280 - 128 = 1152. In the next
    // row 10 - 64 is negative and becomes 0.
    QTest::newRow("right edge") << QRect(1270, 776, 24, 24) << QPoint(1152, 698);
    QTest::newRow("left edge") << QRect(10, 776, 24, 24) << QPoint(0, 698);
}

void TestFriendsModel::trayMenuPlacement() {
    QFETCH(QRect, icon);
    QFETCH(QPoint, at);
    QCOMPARE(TrayMenuWidget::placement(icon, QSize(128, 78), QRect(0, 0, 1280, 800)), at);
}

// Starts without a GUI application, so no test here may create a widget. Q_OBJECT in a .cpp needs
// the moc include after it.
QTEST_GUILESS_MAIN(TestFriendsModel)
#include "test_friendsmodel.moc"
