// Friends of the IM service. A friendship is stored for both sides (seeded from "friends": pairs of user
// ids); each owner keeps its own profile of each friend (alias, bits, extension). Requests travel as
// system messages of type 5 whose attachment's "vt" is the verify type:
//   "friend_request" {accid, verify_type, msg}: 1 adds at once, 2 asks, 3 accepts and 4 refuses a
//       request that `accid` made; 3 needs such a request (else 404); 2 to a friend answers 417.
//       A new friendship pushes "friend_change" {type 1, content {accid, type: verify type}} to both.
//   "friend_delete" {accid}: both sides lose the friendship; the other gets a system message of type 6
//       and "friend_change" {type 2, content {accid}}.
//   "friend_update" {info: {accid, alias?, bits?, ex?}}: the caller's profile of a friend.
//   "friend_get_list" -> {profiles}; "friend_get_profile" {accid} -> {profile}, 404 for a non-friend.
#include <QJsonArray>
#include <QSet>

#include "imservice.h"
#include "imservice_args.h"
#include "imservice_sysmsg.h"
#include "imservicearea.h"
#include "imservicerequest.h"

namespace {
// Sent for every step of a request: only "vt" in the attachment tells an ask from an immediate
// add, an acceptance or a refusal.
constexpr int kSysMsgFriendAdd = 5;
constexpr int kSysMsgFriendDel = 6;
// The "type" of a friend_change push. Types 1 and 2 carry an accid as content, while type 3
// carries the caller's whole profile of the friend under "info".
constexpr int kChangeAdd = 1;
constexpr int kChangeDel = 2;
constexpr int kChangeUpdate = 3;
// kVerifyAdd and kVerifyReject are also the bounds of the range check in request(), so the values
// must stay contiguous. The switch there has no default: a value let in without a case of its own
// would do nothing and still be answered as a success.
constexpr int kVerifyAdd = 1;
constexpr int kVerifyAsk = 2;
constexpr int kVerifyAgree = 3;
constexpr int kVerifyReject = 4;
constexpr int kMaxRequestText = 256;
constexpr int kMaxAlias = 128;
constexpr int kMaxEx = 4096;

// The direction counts: the key of 1 asking 2 differs from that of 2 asking 1. The line break
// keeps the ids apart; without it, "1" to "23" and "12" to "3" would both give "123".
QString RequestKey(const QString& from, const QString& to) { return from + '\n' + to; }
}  // namespace

// Keeps friendships and open requests in memory. A friendship is two entries, one under each
// owner, which befriend() and remove() write and erase together; the other methods rely on this
// and look at one side only. No request stays open between friends, as befriend() clears both
// directions and an ask to a friend is refused.
class ImFriendsArea : public ImServiceArea {
public:
    using ImServiceArea::ImServiceArea;

    // A bad pair costs a warning, not the start, so this returns true whatever the seed holds. The
    // accounts must be known to the service before this runs, or their pairs are skipped.
    bool start(const QJsonObject& seed, QString*) override {
        for (const QJsonValue& value : seed.value("friends").toArray()) {
            const QJsonArray pair = value.toArray();
            // Ids may be numbers or numeric strings. Reading ahead of the size check does no harm:
            // a missing element gives an undefined value, which converts to 0.
            const QString a = QString::number(pair.at(0).toVariant().toLongLong());
            const QString b = QString::number(pair.at(1).toVariant().toLongLong());
            if (pair.size() != 2 || a == b || !service().accountExists(a) || !service().accountExists(b)) {
                qWarning("imservice: seed friend pair skipped (two different seeded accounts needed)");
                continue;
            }
            // A pair listed twice or in reverse order changes nothing, as befriend() skips entries
            // that exist.
            befriend(a, b);
        }
        return true;
    }

    // The handlers capture `this`, so the area has to outlive the table they are put in.
    void addRequests(QHash<QString, Handler>& handlers) override {
        handlers.insert("friend_request", [this](const ImServiceRequest& r) { request(r); });
        handlers.insert("friend_delete", [this](const ImServiceRequest& r) { remove(r); });
        handlers.insert("friend_update", [this](const ImServiceRequest& r) { update(r); });
        handlers.insert("friend_get_list", [this](const ImServiceRequest& r) { list(r); });
        handlers.insert("friend_get_profile", [this](const ImServiceRequest& r) { profile(r); });
    }

    // Reads the account's own friend list, which is also the list of those who have it as a
    // friend, because both sides are stored. An unknown account gives an empty list.
    QStringList watchersOf(const QString& accid) const override { return m_friends.value(accid).keys(); }

private:
    // value() instead of operator[] keeps a mere question from adding an empty entry for an
    // unknown owner.
    bool areFriends(const QString& a, const QString& b) const { return m_friends.value(a).contains(b); }

    // Makes both entries with the same time and closes open requests. It does not check its
    // arguments: callers must pass two different, existing accounts.
    void befriend(const QString& a, const QString& b) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const auto& [owner, other] : {std::pair(a, b), std::pair(b, a)}) {
            // Inserting over an existing entry would wipe the alias, ex and bits its owner has
            // set.
            if (m_friends[owner].contains(other)) continue;
            m_friends[owner].insert(other, QJsonObject{{"accid", other},
                                                       {"flag", 1},
                                                       {"beflag", 1},
                                                       {"source", 0},
                                                       {"create_timetag", now},
                                                       {"update_timetag", now}});
        }
        // Two accounts may have asked each other. When 2 accepts the request of 1, the request of
        // 2 goes as well, so a later acceptance by 1 answers 404.
        m_requests.remove(RequestKey(a, b));
        m_requests.remove(RequestKey(b, a));
    }

    void pushChange(const QString& to, int type, const QJsonObject& content) {
        service().push(to, "friend_change", QJsonObject{{"type", type}, {"content", content}});
    }

    void sysMsg(const QString& to, int type, const QString& from, const QString& text,
                const QJsonObject& attach) {
        // A missing area and one of another class both end as null here. Only the notice is lost
        // then: the change of the friendship stands and the request still succeeds.
        if (auto* area = dynamic_cast<ImSysMsgArea*>(service().area("sysmsg")))
            area->add(to, type, from, text, attach);
        else
            qWarning("imservice: no system-message area, friend notice dropped");
    }

    // The other account of a request: a known account other than the caller, or a failed reply.
    bool other(const ImServiceRequest& request, QString* accid) {
        // When this returns false the reply has already been sent, so the caller must return
        // without another.
        if (!imargs::Text(request.args(), "accid", imargs::kMaxAccidLength, accid) || accid->isEmpty()) {
            request.fail(414, "accid must be an account id");
            return false;
        }
        // befriend() with the same id twice would list the account among its own friends.
        if (*accid == request.account()) {
            request.fail(414, "not with yourself");
            return false;
        }
        if (!service().accountExists(*accid)) {
            request.fail(404, "no such account");
            return false;
        }
        return true;
    }

    // Example: 1 sends verify_type 2 for 2, which stores the request from 1 to 2. When 2 answers
    // with accid 1 and verify_type 3, the lookup swaps the roles, finds that request, and
    // befriend() both adds the friendship and closes the request.
    void request(const ImServiceRequest& request) {
        const QString me = request.account();
        QString accid;
        QString text;
        qint64 verify = 0;
        if (!imargs::Int(request.args(), "verify_type", kVerifyAdd, kVerifyReject, &verify) ||
            !imargs::Text(request.args(), "msg", kMaxRequestText, &text, true)) {
            request.fail(414, QString("verify_type must be 1 to 4, msg a text of at most %1 characters")
                                  .arg(kMaxRequestText));
            return;
        }
        if (!other(request, &accid)) return;
        const QJsonObject attach{{"vt", int(verify)}};
        switch (verify) {
            case kVerifyAdd:
                // Between friends this leaves both profiles as they are, while the notice and the
                // pushes below go out all the same.
                befriend(me, accid);
                sysMsg(accid, kSysMsgFriendAdd, me, text, attach);
                pushChange(me, kChangeAdd, QJsonObject{{"accid", accid}, {"type", kVerifyAdd}});
                pushChange(accid, kChangeAdd,
                           QJsonObject{{"accid", me}, {"type", kVerifyAdd}, {"msg", text}});
                break;
            case kVerifyAsk:
                if (areFriends(me, accid)) {
                    request.fail(417, "already friends");
                    return;
                }
                // Being a set, this holds one open request however often the account asks, though
                // each ask sends another system message.
                m_requests.insert(RequestKey(me, accid));
                sysMsg(accid, kSysMsgFriendAdd, me, text, attach);
                break;
            case kVerifyAgree:
            case kVerifyReject:
                // Only a request that the other account really made can be answered.
                if (!m_requests.contains(RequestKey(accid, me))) {
                    request.fail(404, "no friend request from this account");
                    return;
                }
                // Either answer uses up the request, so a second one gets 404. befriend() removes
                // it on acceptance; a refusal has to do so itself.
                if (verify == kVerifyAgree) {
                    befriend(me, accid);
                    pushChange(me, kChangeAdd, QJsonObject{{"accid", accid}, {"type", kVerifyAgree}});
                    pushChange(accid, kChangeAdd, QJsonObject{{"accid", me}, {"type", kVerifyAgree}});
                } else {
                    // Only the refused direction is closed: a request the caller made to the same
                    // account stays open.
                    m_requests.remove(RequestKey(accid, me));
                }
                // The asker learns of a refusal from this message alone, as no friend_change is
                // pushed for it.
                sysMsg(accid, kSysMsgFriendAdd, me, text, attach);
                break;
        }
        // The failing cases return from inside the switch, so each request gets exactly one reply.
        request.reply();
    }

    void remove(const ImServiceRequest& request) {
        const QString me = request.account();
        QString accid;
        if (!other(request, &accid)) return;
        if (!areFriends(me, accid)) {
            request.fail(404, "not a friend");
            return;
        }
        // Both entries must go, or the two accounts would disagree on being friends. The profiles
        // go with them: a later friendship starts without the old alias, ex and bits.
        m_friends[me].remove(accid);
        m_friends[accid].remove(me);
        request.reply();
        sysMsg(accid, kSysMsgFriendDel, me, QString(), QJsonObject());
        pushChange(accid, kChangeDel, QJsonObject{{"accid", me}});
    }

    // Does without other(): the caller itself, an unknown account and an empty accid are not among
    // the friends, so they all end in the 404 below.
    void update(const ImServiceRequest& request) {
        const QString me = request.account();
        const QJsonObject info = request.args().value("info").toObject();
        QString accid;
        QString alias;
        QString ex;
        qint64 bits = 0;
        // Presence is noted apart from the value, so that a field left out keeps what is stored
        // while bits given as 0 overwrite it.
        const bool hasAlias = info.contains("alias");
        const bool hasEx = info.contains("ex");
        const bool hasBits = info.contains("bits");
        if (!imargs::Text(info, "accid", imargs::kMaxAccidLength, &accid) ||
            !imargs::Text(info, "alias", kMaxAlias, &alias, true) ||
            !imargs::Text(info, "ex", kMaxEx, &ex, true) ||
            !imargs::Int(info, "bits", 0, imargs::kMaxTime, &bits, true)) {
            request.fail(414,
                         QString("info needs accid, and alias (at most %1 characters), ex, bits if given")
                             .arg(kMaxAlias));
            return;
        }
        if (!areFriends(me, accid)) {
            request.fail(404, "not a friend");
            return;
        }
        // A reference into the stored map, so the inserts below change the profile itself. The
        // friendship was checked first because operator[] would otherwise create an entry. The
        // friend's own profile of the caller is not touched.
        QJsonObject& profile = m_friends[me][accid];
        if (hasAlias) profile.insert("alias", alias);
        if (hasEx) profile.insert("ex", ex);
        if (hasBits) profile.insert("bits", bits);
        profile.insert("update_timetag", QDateTime::currentMSecsSinceEpoch());
        request.reply();
        // The owner's other connections hear of it; the caller knows already.
        service().push(me, "friend_change",
                       QJsonObject{{"type", kChangeUpdate}, {"content", QJsonObject{{"info", profile}}}},
                       request.session());
    }

    void list(const ImServiceRequest& request) {
        QJsonArray profiles;
        // The order is that of the hash, so it is unspecified and may differ between calls.
        for (const QJsonObject& profile : m_friends.value(request.account())) profiles.append(profile);
        request.reply(QJsonObject{{"profiles", profiles}});
    }

    // An unknown account gets the same 404 as a known one that is no friend.
    void profile(const ImServiceRequest& request) {
        QString accid;
        if (!imargs::Text(request.args(), "accid", imargs::kMaxAccidLength, &accid) || accid.isEmpty()) {
            request.fail(414, "accid must be an account id");
            return;
        }
        if (!areFriends(request.account(), accid)) {
            request.fail(404, "not a friend");
            return;
        }
        request.reply(QJsonObject{{"profile", m_friends[request.account()][accid]}});
    }

    QHash<QString, QHash<QString, QJsonObject>> m_friends;  // owner -> friend -> owner's profile of it
    QSet<QString> m_requests;                               // open requests, RequestKey(from, to)
};

KV_REGISTER_IM_AREA("friends", ImFriendsArea);
