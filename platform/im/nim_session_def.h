#pragma once

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "nim_def.h"

namespace nim {

// Kind of conversation; the service holds one-to-one conversations only.
enum NIMSessionType : int {
    kNIMSessionTypeP2P = 0,
    kNIMSessionTypeTeam = 1,
};

// What happened to a session.
enum NIMSessionCommand : int {
    kNIMSessionCommandAdd = 0,     // a first message made it
    kNIMSessionCommandRemove = 1,  // it was deleted
    kNIMSessionCommandUpdate = 2,  // a later message changed it
};

// One recent conversation with its last message.
struct SessionData {
    std::string id_;  // the other account of a one-to-one conversation
    NIMSessionType type_ = kNIMSessionTypeP2P;
    int unread_count_ = 0;
    NIMSessionCommand command_ = kNIMSessionCommandAdd;
    std::string msg_id_;  // client id of the last message
    std::string msg_sender_accid_;
    int64_t msg_timetag_ = 0;
    int msg_type_ = 0;  // NIMMessageType
    std::string msg_content_;
    std::string msg_attach_;

    static SessionData FromJson(const QJsonObject& json);
};

struct SessionDataList {
    int count_ = 0;
    int unread_count_ = 0;  // over all sessions
    std::list<SessionData> sessions_;
};

using SessionChangeCallback = std::function<void(NIMResCode, const SessionData&, int total_unread_count)>;
using DeleteRecentSessionCallback = SessionChangeCallback;
using QuerySessionListCallback = std::function<void(int total_unread_count, const SessionDataList&)>;

}  // namespace nim
