// Chat rooms of the IM service: one room per class of the seed (and per class of a public course), entered
// with a one-time token asked over the IM login. Members are announced (301) and leave (302, also when
// their connection goes); messages are stamped with the sender, fanned out to the other members,
// acknowledged and kept in a bounded history; the class's teacher may kick (313, exit reason 2) and mute
// (305/306). Only a class's teacher and students enter its room; everyone enters a public course's.
// A message carries its sender's member type as the service knows it: manager for the class's teacher.
// A member whose connection broke (not one that logged out) is told, once it logs in again, that its link
// to the room was lost (link condition "dead"), so that its client enters the room again.
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <deque>

#include "imservice.h"
#include "imservice_args.h"
#include "imservicearea.h"
#include "imservicerequest.h"
#include "imservicesession.h"

namespace {
// Room ids and time tags travel as JSON numbers, that is doubles; above this bound neighbouring
// whole numbers can no longer be told apart.
constexpr double kMaxJsonInteger = 9007199254740992.0;  // 2^53
constexpr int kMaxHistory = 500;
// A long class of large messages holds no more than this per room either; the oldest go first.
constexpr qint64 kMaxHistoryBytes = 4 * 1024 * 1024;
// A larger limit in a history request is lowered to this, not refused.
constexpr int kMaxHistoryQuery = 100;
// Counted from the moment the token is handed out; entering after that needs a new one.
constexpr qint64 kTokenLifetimeMs = 60000;
// Counts unexpired, unused tokens over all rooms together, so using one or waiting out its
// lifetime makes space again.
constexpr int kMaxTokensPerAccount = 16;
constexpr int kMaxAccountLength = 64;
constexpr int kMaxNickLength = 128;
constexpr int kMaxAvatarLength = 1024;
constexpr int kMaxExtLength = 4096;
constexpr int kMaxAttachLength = 64 * 1024;
constexpr int kMaxClientMsgIdLength = 128;
// Ten minutes from the break; a login after that hears nothing about the lost link.
constexpr qint64 kLostLinkLifetimeMs = 10 * 60 * 1000;
constexpr int kLinkConditionDead = 2;

constexpr int kMemberTypeNormal = 0;
constexpr int kMemberTypeManager = 2;
constexpr int kMsgTypeNotification = 5;
constexpr int kAttributeMuteList = -2;
constexpr int kExitReasonKickedByManager = 2;
constexpr int kCodeTooFrequent = 416;
constexpr int kCodeMuted = 13004;

constexpr int kMemberIn = 301;
constexpr int kMemberExit = 302;
constexpr int kMemberMuted = 305;
constexpr int kMemberUnmuted = 306;
constexpr int kMemberKicked = 313;

// A whole number in [min, max].
bool Integer(const QJsonValue& value, double min, double max, qint64* out) {
    // An absent value is undefined and not a double, so callers get false for it: numbers checked
    // here are required.
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    // The range is tested first because casting a double outside qint64 is undefined; written
    // negated, the test also refuses NaN. Comparing with the cast value refuses fractions: 2.5
    // casts to 2, and 2.0 differs from 2.5.
    if (!(d >= min && d <= max) || d != double(qint64(d))) return false;
    *out = qint64(d);
    return true;
}

// An absent value is an empty text.
bool OptionalText(const QJsonObject& args, const char* key, int maxLength, QString* out) {
    const QJsonValue value = args.value(key);
    // Only a missing key counts as absent; an explicit null is not a string and is refused below.
    if (value.isUndefined()) {
        out->clear();
        return true;
    }
    if (!value.isString() || value.toString().size() > maxLength) return false;
    *out = value.toString();
    return true;
}

// Sixteen bytes from the system's random source, written as 32 hex digits, which stays inside the
// 64 characters that enter() accepts.
QString NewToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

QJsonArray Texts(const QStringList& texts) { return QJsonArray::fromStringList(texts); }
}  // namespace

// Each request handler follows the same path: roomOf() finds the room, memberOf() or managerOf()
// checks the caller where that is needed, then the arguments are checked before anything changes.
// These helpers fail the request themselves, so a handler that gets null just returns; failing
// again would answer twice. Rooms, tokens and the last stamp are plain members without locks, so
// everything here has to run on the service's thread.
class ImChatRoomArea : public ImServiceArea {
public:
    using ImServiceArea::ImServiceArea;

    // Rooms of "classes" are closed and those of public courses open, with the course's title as
    // name when the class has none. Classes are read first, so an id named in both places stays a
    // closed room. Unusable entries are skipped and do not make the start fail.
    bool start(const QJsonObject& seed, QString*) override {
        for (const QJsonValue& value : seed.value("classes").toArray())
            addRoom(value.toObject(), QString(), false);
        for (const QJsonValue& course : seed.value("publicCourses").toArray()) {
            const QString title = course.toObject().value("title").toString();
            for (const QJsonValue& value : course.toObject().value("classes").toArray())
                addRoom(value.toObject(), title, true);
        }
        return true;
    }

    // The handlers capture this area, so they may be called only while it lives.
    void addRequests(QHash<QString, Handler>& handlers) override {
        handlers.insert("chatroom_request_token", [this](const ImServiceRequest& r) { requestToken(r); });
        handlers.insert("chatroom_enter", [this](const ImServiceRequest& r) { enter(r); });
        handlers.insert("chatroom_exit", [this](const ImServiceRequest& r) { exit(r); });
        handlers.insert("chatroom_send_msg", [this](const ImServiceRequest& r) { sendMessage(r); });
        handlers.insert("chatroom_get_members", [this](const ImServiceRequest& r) { getMembers(r); });
        handlers.insert("chatroom_get_history", [this](const ImServiceRequest& r) { getHistory(r); });
        handlers.insert("chatroom_kick", [this](const ImServiceRequest& r) { kick(r); });
        handlers.insert("chatroom_set_member_attribute",
                        [this](const ImServiceRequest& r) { setAttribute(r); });
    }

    // A member whose connection went (or logged out, or was kicked out by a newer login) leaves its rooms;
    // unless it logged out, the room remembers that its link was lost.
    void loggedOut(ImServiceSession& session) override {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (Room& room : m_rooms) {
            for (int i = 0; i < room.members.size(); ++i) {
                // Matched by connection, not by account, so an entry that belongs to another
                // connection of the same account stays.
                if (room.members[i].session != &session) continue;
                // Taken out before notify(), so the leaver is not among the receivers; the copy
                // still supplies its account and nick.
                const Member gone = room.members.takeAt(i);
                if (!session.loggingOut()) {
                    // Accounts that never come back would otherwise stay in the table; each new
                    // loss clears out the expired ones first.
                    forgetExpiredLinks(room, now);
                    room.lostLinks.insert(gone.accid, now + kLostLinkLifetimeMs);
                }
                notify(room, kMemberExit, gone, {gone.accid}, {gone.nick}, QString(), false);
                // Entries are unique per account, so a session has at most one in a room; stopping
                // here also ends the loop over a list that has just changed.
                break;
            }
        }
    }

    // Back after a lost link: the member hears which rooms it is no longer in.
    void loggedIn(ImServiceSession& session) override {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (Room& room : m_rooms) {
            // take() gives 0 for an account without a lost link, which the next test skips like an
            // expired one. It also removes the entry, so a loss is told at one login and not
            // again.
            const qint64 until = room.lostLinks.take(session.account());
            if (until <= now) continue;
            session.push("chatroom_link_condition",
                         QJsonObject{{"room_id", room.id}, {"condition", kLinkConditionDead}});
        }
    }

private:
    // One account's presence in a room. Nick, avatar and ext are what the client gave when
    // entering and are copied into each message it sends.
    struct Member {
        QString accid;
        QString nick;
        QString avatar;
        QString ext;
        int type = kMemberTypeNormal;
        // Comes from stamp(), so no two entries share a value and getMembers() can sort and page
        // by it.
        qint64 enterTime = 0;
        // Becomes null by itself when the session object is destroyed, so it is tested before each
        // use.
        QPointer<ImServiceSession> session;
    };
    // A room exists from start() on, whether or not anyone is in it. Accounts are user ids in
    // decimal text throughout, and `members` holds at most one entry per account.
    struct Room {
        qint64 id = 0;
        QString name;
        // Empty when the seed names no teacher; managerOf() then refuses everyone.
        QString teacher;
        // The teacher and students of the seed. For an open room it does not limit who gets a
        // token.
        QSet<QString> allowed;
        bool open = false;
        QList<Member> members;
        // Kept by account and apart from `members`, so leaving and entering again does not lift a
        // mute.
        QSet<QString> muted;
        std::deque<QJsonObject> history;
        // Has to change together with `history`, by the HeldBytes() of the message added or
        // removed.
        qint64 historyBytes = 0;  // about what `history` holds
        QHash<QString, qint64> lostLinks;  // account -> until when its lost link is told
    };
    // Permission for one account to enter one room once, kept in m_tokens under the token's text.
    struct Token {
        QString accid;
        qint64 room = 0;
        qint64 expires = 0;
    };

    void addRoom(const QJsonObject& entry, const QString& fallbackName, bool open) {
        // Going through QVariant accepts the id as a number or as decimal text; anything absent or
        // unreadable becomes 0 and is skipped below.
        const qint64 id = entry.value("chatRoomId").toVariant().toLongLong();
        if (id <= 0 || id > qint64(kMaxJsonInteger)) return;
        if (m_rooms.contains(id)) {
            qWarning() << "imservice: chat room" << id << "named twice, the later one skipped";
            return;
        }
        Room room;
        room.id = id;
        // The fallback applies when the name is missing or not a string; an empty string in the
        // seed stays an empty name.
        room.name = entry.value("name").toString(fallbackName);
        room.open = open;
        const qint64 teacher = entry.value("teacherId").toVariant().toLongLong();
        if (teacher > 0) {
            room.teacher = QString::number(teacher);
            room.allowed.insert(room.teacher);
        }
        for (const QJsonValue& student : entry.value("students").toArray()) {
            const qint64 studentId = student.toVariant().toLongLong();
            if (studentId > 0) room.allowed.insert(QString::number(studentId));
        }
        m_rooms.insert(id, room);
    }

    // Erasing while iterating has to continue from the iterator that erase() returns, as the old
    // one is no longer valid.
    static void forgetExpiredLinks(Room& room, qint64 now) {
        for (auto it = room.lostLinks.begin(); it != room.lostLinks.end();) {
            if (it.value() <= now)
                it = room.lostLinks.erase(it);
            else
                ++it;
        }
    }

    // Strictly increasing across all rooms, even when the clock stands still or goes back: after
    // 1000, a clock at 1000 gives 1001 and a clock at 990 then gives 1002. Paging relies on this,
    // since it asks for entries strictly older than a stamp and would skip one of two equal ones.
    qint64 stamp() {
        m_lastStamp = std::max(m_lastStamp + 1, QDateTime::currentMSecsSinceEpoch());
        return m_lastStamp;
    }

    // The room a request names; fails the request and gives null when there is none.
    Room* roomOf(const ImServiceRequest& request) {
        qint64 id = 0;
        if (!Integer(request.args().value("room_id"), 1, kMaxJsonInteger, &id)) {
            request.fail(414, "room_id must be a positive whole number");
            return nullptr;
        }
        auto it = m_rooms.find(id);
        if (it == m_rooms.end()) {
            request.fail(404, "no such chat room");
            return nullptr;
        }
        // The pointer goes into m_rooms, which is filled at start and not changed by requests, so
        // it holds for the whole request.
        return &it.value();
    }

    static int indexOf(const Room& room, const QString& accid) {
        for (int i = 0; i < room.members.size(); ++i)
            if (room.members[i].accid == accid) return i;
        return -1;
    }

    // The requesting member of a room; fails the request and gives null when it is not in the room.
    Member* memberOf(Room& room, const ImServiceRequest& request) {
        const int index = indexOf(room, request.account());
        if (index < 0) {
            request.fail(403, "not in the chat room");
            return nullptr;
        }
        // Points into the member list: adding or removing a member can leave it pointing
        // elsewhere. Copy what is needed before such a change, as kick() does.
        return &room.members[index];
    }

    // Counts the members at the time of the call, so enter() adds the newcomer first and its reply
    // includes it.
    QJsonObject roomJson(const Room& room) const {
        return QJsonObject{{"id", room.id},
                           {"name", room.name},
                           {"announcement", ""},
                           {"broadcast_url", ""},
                           {"creator", room.teacher},
                           {"valid_flag", 1},
                           {"ext", ""},
                           {"online_count", room.members.size()},
                           {"mute_all", false}};
    }

    // The mute flag is looked up in the room and not in the member, so it is right for an account
    // that is not in the room too.
    static QJsonObject memberJson(const Room& room, const Member& member) {
        return QJsonObject{{"room_id", room.id},
                           {"account_id", member.accid},
                           {"type", member.type},
                           {"level", 0},
                           {"nick", member.nick},
                           {"avatar", member.avatar},
                           {"ext", member.ext},
                           {"state", 1},
                           {"enter_timetag", member.enterTime},
                           {"is_blacklist", false},
                           {"is_muted", room.muted.contains(member.accid)},
                           {"valid", true},
                           {"update_timetag", member.enterTime}};
    }

    // Sends a notification to the room's members, except `except`.
    void notify(const Room& room, int id, const Member& actor, const QStringList& targets,
                const QStringList& targetNicks, const QString& ext, bool muted,
                const QString& except = QString()) {
        // Built once, so every receiver sees the same time tag. Notifications are not added to the
        // history.
        const QJsonObject data{{"room_id", room.id},
                               {"timetag", stamp()},
                               {"notification", QJsonObject{{"id", id},
                                                            {"ext", ext},
                                                            {"operator", actor.accid},
                                                            {"operator_nick", actor.nick},
                                                            {"targets", Texts(targets)},
                                                            {"target_nicks", Texts(targetNicks)},
                                                            {"muted", muted}}}};
        for (const Member& member : room.members)
            if (member.accid != except && member.session) member.session->push("chatroom_notification", data);
    }

    void requestToken(const ImServiceRequest& request) {
        Room* room = roomOf(request);
        if (!room) return;
        const QString accid = request.account();
        // An open room skips the list; for a class room the check happens here, and enter() then
        // relies on the token alone.
        if (!room->open && !room->allowed.contains(accid)) {
            request.fail(403, "not a member of this class");
            return;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        int outstanding = 0;
        // One pass does two things: it drops expired tokens of all accounts, which keeps the table
        // from growing with unused ones, and counts this account's live ones.
        for (auto it = m_tokens.begin(); it != m_tokens.end();) {
            if (it->expires <= now) {
                it = m_tokens.erase(it);
                continue;
            }
            if (it->accid == accid) ++outstanding;
            ++it;
        }
        // With 16 live tokens the next request gets 416 until one is used or its 60 seconds are
        // over.
        if (outstanding >= kMaxTokensPerAccount) {
            request.fail(kCodeTooFrequent, "too many enter tokens outstanding");
            return;
        }
        const QString token = NewToken();
        m_tokens.insert(token, Token{accid, room->id, now + kTokenLifetimeMs});
        request.reply(QJsonObject{{"token", token}});
    }

    void enter(const ImServiceRequest& request) {
        Room* room = roomOf(request);
        if (!room) return;
        const QJsonObject& args = request.args();
        QString token, nick, avatar, notifyExt, ext;
        // OptionalText() lets an absent token through as an empty text, hence the separate test
        // for empty.
        if (!OptionalText(args, "token", 64, &token) || token.isEmpty() ||
            !OptionalText(args, "nick", kMaxNickLength, &nick) ||
            !OptionalText(args, "avatar", kMaxAvatarLength, &avatar) ||
            !OptionalText(args, "notify_ext", kMaxExtLength, &notifyExt) ||
            !OptionalText(args, "ext", kMaxExtLength, &ext)) {
            request.fail(414, "enter needs a token and takes nick, avatar, notify_ext and ext texts");
            return;
        }
        const QString accid = request.account();
        auto granted = m_tokens.find(token);
        // The token must exist, belong to this account and this room, and still be live. All four
        // cases give the same answer, and a token refused here stays in the table, so its owner
        // can still use it for the right room.
        if (granted == m_tokens.end() || granted->accid != accid || granted->room != room->id ||
            granted->expires <= QDateTime::currentMSecsSinceEpoch()) {
            request.fail(403, "enter token refused");
            return;
        }
        // Erasing at this point makes the token one-time. It comes after the argument checks, so a
        // request refused with 414 does not use it up.
        m_tokens.erase(granted);
        // The member is back in the room, so a later login must not report the earlier loss.
        room->lostLinks.remove(accid);

        Member member;
        member.accid = accid;
        member.nick = nick;
        member.avatar = avatar;
        member.ext = ext;
        member.type = accid == room->teacher ? kMemberTypeManager : kMemberTypeNormal;
        // Entering again also gets a new stamp, which moves the member to the front of the
        // newest-first list.
        member.enterTime = stamp();
        member.session = request.session();
        const int index = indexOf(*room, accid);
        const bool again = index >= 0;
        if (again)
            room->members[index] = member;  // entering again from the same login changes the entry only
        else
            room->members.append(member);
        // The newcomer gets the room and its own entry in the reply, and is therefore left out of
        // the announcement below. Entering again announces nothing, as the others already see the
        // member.
        request.reply(QJsonObject{{"info", roomJson(*room)}, {"me", memberJson(*room, member)}});
        if (!again)
            notify(*room, kMemberIn, member, {accid}, {nick}, notifyExt, room->muted.contains(accid), accid);
    }

    void exit(const ImServiceRequest& request) {
        Room* room = roomOf(request);
        if (!room) return;
        const int index = indexOf(*room, request.account());
        if (index < 0) {
            request.fail(404, "not in the chat room");
            return;
        }
        // Removed before the notification, so the others hear of the exit and the leaver gets just
        // its reply. No lost link is noted for a wanted exit.
        const Member gone = room->members.takeAt(index);
        request.reply();
        notify(*room, kMemberExit, gone, {gone.accid}, {gone.nick}, QString(), false);
    }

    void sendMessage(const ImServiceRequest& request) {
        Room* room = roomOf(request);
        if (!room) return;
        Member* sender = memberOf(*room, request);
        if (!sender) return;
        const QJsonValue msgValue = request.args().value("msg");
        // Anything but an object becomes an empty object here; the isObject() test below refuses
        // it.
        const QJsonObject msg = msgValue.toObject();
        qint64 type = 0;
        QString attach, ext, clientMsgId, antiSpam;
        if (!msgValue.isObject() || !Integer(msg.value("msg_type"), 0, 1000000, &type) ||
            type == kMsgTypeNotification || !OptionalText(msg, "msg_attach", kMaxAttachLength, &attach) ||
            !OptionalText(msg, "ext", kMaxExtLength, &ext) ||
            !OptionalText(msg, "client_msg_id", kMaxClientMsgIdLength, &clientMsgId) ||
            !OptionalText(msg, "anti_spam_content", kMaxExtLength, &antiSpam)) {
            request.fail(414, "msg must be an object with a msg_type (not 5) and texts of bounded length");
            return;
        }
        // Checked after the arguments, so a malformed message from a muted member gets 414 and not
        // the mute code.
        if (room->muted.contains(sender->accid)) {
            request.fail(kCodeMuted, "muted members may not send");
            return;
        }
        // Who sent it comes from the member entry and the session; sender fields in the client's
        // msg are not read. The stamp puts messages in the order the service took them.
        const QJsonObject stamped{{"room_id", room->id},
                                  {"from_id", sender->accid},
                                  {"from_nick", sender->nick},
                                  {"from_avatar", sender->avatar},
                                  {"from_ext", sender->ext},
                                  {"from_client_type", sender->session ? sender->session->clientType() : 0},
                                  {"from_type", sender->type},
                                  {"timetag", stamp()},
                                  {"msg_type", type},
                                  {"msg_attach", attach},
                                  {"ext", ext},
                                  {"client_msg_id", clientMsgId},
                                  {"resend_flag", msg.value("resend_flag").toBool()},
                                  {"anti_spam_enable", msg.value("anti_spam_enable").toBool()},
                                  {"anti_spam_content", antiSpam}};
        room->history.push_back(stamped);
        room->historyBytes += imargs::HeldBytes(stamped);
        // Either bound drops the oldest. An attachment of the full 65536 characters counts 131072
        // bytes, so 32 of them already fill the 4 MiB and their other fields exceed it: 31 remain
        // at most, far below 500 messages. The size test keeps the newest message in any case.
        while (room->history.size() > size_t(kMaxHistory) ||
               (room->historyBytes > kMaxHistoryBytes && room->history.size() > 1)) {
            // Must be computed before pop_front(). The message is unchanged since it was added, so
            // the same amount is taken off and the sum does not drift.
            room->historyBytes -= imargs::HeldBytes(room->history.front());
            room->history.pop_front();
        }
        const QJsonObject push{{"room_id", room->id}, {"msg", stamped}};
        // The sender gets the stamped message in its reply instead, so it does not see its own
        // message twice.
        for (const Member& member : room->members)
            if (member.accid != sender->accid && member.session) member.session->push("chatroom_msg", push);
        request.reply(QJsonObject{{"msg", stamped}});
    }

    void getMembers(const ImServiceRequest& request) {
        Room* room = roomOf(request);
        if (!room || !memberOf(*room, request)) return;
        qint64 type = 0, offset = 0, limit = 0;
        const QJsonObject& args = request.args();
        // All three values are required; 0 stands for no offset and no limit.
        if (!Integer(args.value("type"), 0, 1, &type) ||
            !Integer(args.value("time_offset"), 0, kMaxJsonInteger, &offset) ||
            !Integer(args.value("limit"), 0, 1000000, &limit)) {
            request.fail(414, "type must be 0 or 1, time_offset and limit whole numbers from 0");
            return;
        }
        QList<const Member*> listed;
        for (const Member& member : room->members) {
            const bool ordinary = member.type == kMemberTypeNormal;
            // Type 0 lists the ordinary members, type 1 the others, which here means the teacher.
            if ((type == 0) != ordinary) continue;
            // The offset itself is excluded, so a client passes the enter time of the last member
            // it got. With entries at 100, 200 and 300, offset 0 and limit 2 give 300 and 200;
            // offset 200 then gives 100.
            if (offset > 0 && member.enterTime >= offset) continue;
            // Pointers into the room's list, good here because nothing adds or removes members
            // before the reply is built.
            listed << &member;
        }
        // Newest first; time_offset pages towards the older ones. A limit of 0 lists all.
        std::stable_sort(listed.begin(), listed.end(),
                         [](const Member* a, const Member* b) { return a->enterTime > b->enterTime; });
        QJsonArray members;
        for (const Member* member : listed) {
            if (limit > 0 && members.size() >= limit) break;
            members.append(memberJson(*room, *member));
        }
        request.reply(QJsonObject{{"members", members}});
    }

    void getHistory(const ImServiceRequest& request) {
        Room* room = roomOf(request);
        if (!room || !memberOf(*room, request)) return;
        const QJsonValue startValue = request.args().value("start_timetag");
        qint64 start = 0, limit = 0;
        if (!Integer(startValue, -kMaxJsonInteger, kMaxJsonInteger, &start) ||
            !Integer(request.args().value("limit"), 1, 1000000, &limit)) {
            request.fail(414, "start_timetag must be a whole number and limit one from 1");
            return;
        }
        limit = std::min<qint64>(limit, kMaxHistoryQuery);
        // The newest `limit` messages before the start (0 or less: before now), served oldest first.
        std::deque<QJsonObject> picked;
        // Walks back from the newest and puts each match in front, which restores the sending
        // order. With stamps 10, 20, 30 and 40, start 40 and limit 2 pick 30, then 20, and serve
        // 20, 30. Passing the oldest stamp served as the next start continues the paging.
        for (auto it = room->history.rbegin(); it != room->history.rend() && qint64(picked.size()) < limit;
             ++it)
            if (start <= 0 || it->value("timetag").toDouble() < double(start)) picked.push_front(*it);
        QJsonArray msgs;
        for (const QJsonObject& msg : picked) msgs.append(msg);
        request.reply(QJsonObject{{"msgs", msgs}});
    }

    // The requesting member when it is the room's teacher; else the request is failed.
    Member* managerOf(Room& room, const ImServiceRequest& request) {
        // The teacher must have entered the room too; being named in the seed is not enough.
        Member* member = memberOf(room, request);
        if (!member) return nullptr;
        // The stored teacher decides, not the member's type.
        if (room.teacher.isEmpty() || member->accid != room.teacher) {
            request.fail(403, "only the class's teacher may do this");
            return nullptr;
        }
        return member;
    }

    void kick(const ImServiceRequest& request) {
        Room* room = roomOf(request);
        if (!room) return;
        Member* manager = managerOf(*room, request);
        if (!manager) return;
        QString target, notifyExt;
        if (!OptionalText(request.args(), "account", kMaxAccountLength, &target) || target.isEmpty() ||
            !OptionalText(request.args(), "notify_ext", kMaxExtLength, &notifyExt)) {
            request.fail(414, "kick needs an account and takes a notify_ext text");
            return;
        }
        if (target == manager->accid) {
            request.fail(414, "the teacher cannot kick himself");
            return;
        }
        const int index = indexOf(*room, target);
        if (index < 0) {
            request.fail(404, "not in the chat room");
            return;
        }
        // Copied before takeAt(), which may shift the list under `manager`: with the target at
        // index 0 and the teacher at 1, the teacher moves to 0.
        const Member actor = *manager;
        const Member kicked = room->members.takeAt(index);
        // The kicked member is told separately, since it is already off the list that notify()
        // goes through. Its place in `allowed` and any mute are left as they were.
        if (kicked.session)
            kicked.session->push("chatroom_exit", QJsonObject{{"room_id", room->id},
                                                              {"reason", kExitReasonKickedByManager},
                                                              {"code", 200},
                                                              {"notify_ext", notifyExt}});
        request.reply();
        notify(*room, kMemberKicked, actor, {kicked.accid}, {kicked.nick}, notifyExt, false);
    }

    void setAttribute(const ImServiceRequest& request) {
        Room* room = roomOf(request);
        if (!room) return;
        Member* manager = managerOf(*room, request);
        if (!manager) return;
        const QJsonObject& args = request.args();
        QString target, notifyExt;
        qint64 attribute = 0;
        // `opt` must be a real boolean, so a missing flag is refused instead of being read as an
        // unmute.
        if (!OptionalText(args, "account", kMaxAccountLength, &target) || target.isEmpty() ||
            !Integer(args.value("attribute"), -1000, 1000, &attribute) || !args.value("opt").isBool() ||
            !OptionalText(args, "notify_ext", kMaxExtLength, &notifyExt)) {
            request.fail(414, "needs an account, an attribute, an opt flag and takes a notify_ext text");
            return;
        }
        if (attribute != kAttributeMuteList) {
            request.fail(414, "only the mute list (-2) is kept");
            return;
        }
        const int index = indexOf(*room, target);
        // Someone who is not in the room can be muted ahead of entering: anyone on the class list,
        // or in an open room any account the service knows.
        const bool known =
            index >= 0 || room->allowed.contains(target) || (room->open && service().accountExists(target));
        if (!known) {
            request.fail(404, "no such member");
            return;
        }
        const bool mute = args.value("opt").toBool();
        // Muting a muted account or unmuting another changes nothing in the set, yet it is still
        // answered and announced.
        if (mute)
            room->muted.insert(target);
        else
            room->muted.remove(target);
        Member shown;
        if (index >= 0) {
            shown = room->members[index];
        } else {
            shown.accid = target;
            shown.nick = target;  // an absent member's nick is not known
        }
        // Built after the set was changed, so is_muted shows the new state.
        QJsonObject member = memberJson(*room, shown);
        // memberJson() writes state 1 for everyone; an account that is not in the room is
        // corrected to 0.
        if (index < 0) member.insert("state", 0);
        const Member actor = *manager;
        request.reply(QJsonObject{{"member", member}});
        // No one is excluded, so the target, if in the room, hears of its own mute as well.
        notify(*room, mute ? kMemberMuted : kMemberUnmuted, actor, {target}, {shown.nick}, notifyExt, false);
    }

    QHash<qint64, Room> m_rooms;
    // Keyed by the token's text; requestToken() adds and clears out expired ones, enter() removes
    // the one used.
    QHash<QString, Token> m_tokens;
    qint64 m_lastStamp = 0;
};

KV_REGISTER_IM_AREA("chatroom", ImChatRoomArea);
