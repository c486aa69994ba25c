#pragma once

namespace zq_mainform {

// One class's live status from the heartbeat answer.
struct ClassHeartBeatInfo {
    int ClassID = 0;
    int OnlineNum = 0;
    int status = 0;  // not 0: the lesson is live
};

}  // namespace zq_mainform
