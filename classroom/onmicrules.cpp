/*
 * Decides which on-mic messages count and what they change, without touching a window. Account
 * texts become numbers through AccountId, where 0 means unusable; Usable filters a received list
 * with it, and Plan and Differs compare such a list with the shown ids. StudentStatus turns one on
 * or off message into a step for the caller to carry out. Nothing is stored here: state comes in
 * as arguments and results go out as values.
 */
#include "onmicrules.h"

#include <limits>

#include "log.h"

namespace OnMicRules {

// The largest qint64 has 19 digits, so longer texts are refused outright, even with leading zeros.
qint64 AccountId(const std::string& text) {
    if (text.empty() || text.size() > 19) return 0;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 a digit 7 just fits, while 8 lowers the bound to 922337203685477579
        // and gives 0.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

// For example "4294967297" becomes 1 and "3000000000" becomes -1294967296; text that is no number
// gives 0.
qint64 TeacherIdOnWire(const QString& teacherId) {
    return static_cast<qint32>(static_cast<quint32>(teacherId.toLongLong()));
}

std::list<nim_chatroom::ChatRoomMemberInfo> Usable(const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
    std::list<nim_chatroom::ChatRoomMemberInfo> usable;
    for (const nim_chatroom::ChatRoomMemberInfo& info : infos) {
        if (AccountId(info.account_id_) == 0) {
            LogWrite(LOG_WARMING, "on-mic queue entry with account \"%.32s\" dropped, not an id",
                     info.account_id_.c_str());
            continue;
        }
        // Tested before adding, so a list of exactly five usable entries passes without the log
        // line.
        if (static_cast<int>(usable.size()) == kMaxQueue) {
            LogWrite(LOG_WARMING, "on-mic queue list longer than %d, the rest dropped", kMaxQueue);
            break;
        }
        usable.push_back(info);
    }
    return usable;
}

bool FromTeacher(const QString& teacherId, const std::string& sender, const char* what) {
    if (!teacherId.isEmpty() && QString::fromStdString(sender) == teacherId) return true;
    LogWrite(LOG_WARMING, "%s from %.32s ignored, not the class's teacher%s", what, sender.c_str(),
             teacherId.isEmpty() ? " (none known yet)" : "");
    return false;
}

bool FromNamedStudent(const std::string& accid, const std::string& sender) {
    // The empty check keeps a message with neither name nor sender from matching itself.
    if (!accid.empty() && accid == sender) return true;
    LogWrite(LOG_WARMING, "on-mic result for %.32s from %.32s ignored, not that student", accid.c_str(),
             sender.c_str());
    return false;
}

namespace {
bool Listed(qint64 id, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
    for (const nim_chatroom::ChatRoomMemberInfo& info : infos)
        if (AccountId(info.account_id_) == id) return true;
    return false;
}
}  // namespace

QList<qint64> Ids(const QList<ConsumerInfo>& shown) {
    QList<qint64> ids;
    for (const ConsumerInfo& info : shown) ids.append(info.userId);
    return ids;
}

// Shown 1, 2, 3 and a list of 3, 4, 4, 2 give drop 1 and add 4 once, because each added id joins
// kept. Rows that stay are not reordered.
Rebuild Plan(const QList<qint64>& shown, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
    Rebuild plan;
    for (qint64 id : shown)
        if (!Listed(id, infos)) plan.drop.append(id);
    QList<qint64> kept = shown;
    for (qint64 id : plan.drop) kept.removeAll(id);
    for (const nim_chatroom::ChatRoomMemberInfo& info : infos) {
        const qint64 id = AccountId(info.account_id_);
        if (id == 0 || kept.contains(id)) continue;
        kept.append(id);
        plan.add.append({id, QString::fromStdString(info.nick_)});
    }
    return plan;
}

// Order is not compared: shown 1, 2 against a list of 2, 1 is no difference.
bool Differs(const QList<qint64>& shown, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
    if (static_cast<size_t>(shown.size()) != infos.size()) return true;
    for (qint64 id : shown)
        if (!Listed(id, infos)) return true;
    return false;
}

StudentOnMicStep StudentStatus(const StudentOnMic& state, bool on, qint64 id) {
    StudentOnMicStep step;
    if (!on) {
        // Set even when nothing is being published, so a request still waiting for its address
        // ends too.
        step.stopOwn = id == state.own;
        step.dropRow = id;
        step.current = state.current == id ? 0 : state.current;
        return step;
    }
    step.current = id;
    if (id == state.own) {
        // A repeated message for the own user asks for no second address once publishing.
        step.askPushAddress = !state.ownPublishing;
    } else if (state.ownWanted || state.ownPublishing) {
        step.stopOwn = true;
        step.dropRow = state.own;
        // Returns here so that the own row is not replaced below by the previous student's.
        return step;
    }
    if (state.current != 0 && state.current != id) step.dropRow = state.current;
    return step;
}

}  // namespace OnMicRules
