#pragma once

#include <functional>
#include <list>
#include <string>

#include "nim_def.h"
#include "nim_session_def.h"
#include "nim_talk_def.h"

namespace nim {

enum NIMMsglogQuerySource : int {
    kNIMMsglogQuerySourceLocal = 0,
    kNIMMsglogQuerySourceServer = 1,
};

// A history answer, newest message first unless a reverse query asked otherwise.
struct QueryMsglogResult {
    int count_ = 0;
    NIMMsglogQuerySource source_ = kNIMMsglogQuerySourceLocal;
    std::list<IMMessage> msglogs_;
};

using QueryMsgCallback =
    std::function<void(NIMResCode, const std::string& id, NIMSessionType, const QueryMsglogResult&)>;

}  // namespace nim
