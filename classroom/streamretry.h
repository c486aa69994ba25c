#pragma once

#include <cstdint>
#include <string>

// How the classroom answers the live SDK's failures. Channel logins and publishes share one count: a
// failure is tried again 2000 ms later while fewer than three retries were made, each retry raises the
// count, any success clears it, and the fourth failure in a row gives up. Plays of the class streams are
// tried again every 2000 ms, without a count. The caller runs the steps on its own single-shot timers.
class StreamRetry {
public:
    static constexpr int kDelayMs = 2000;
    static constexpr int kMaxRetries = 3;

    enum class Step {
        None,
        RetryLogin,     // log in to the failed channel again
        RepublishMain,  // publish the teacher's class stream again
        RepublishSec,   // publish the own on-mic stream again
        ReplayMain,     // play the teacher's class stream again
        ReplaySec,      // play an on-mic stream again
        GiveUpLogin,    // the login failed too often
        GiveUpMain,     // the teacher's class stream failed too often
        GiveUpSec,      // the own on-mic stream failed too often
        ShowControls,   // the teacher's class stream of this class is published
    };

    // Who asks: the class, the own user id, and whether this user is the class's teacher.
    struct Who {
        int classId = 0;
        int64_t userId = 0;
        bool teacher = false;
    };

    Step loginResult(const std::string& channel, bool success, const Who& who);
    Step publishResult(const std::string& channel, const std::string& stream, bool success, const Who& who);
    Step playFailed(const std::string& channel, const std::string& stream, const Who& who) const;
    // A scheduled login or publish retry was made.
    void retried() { ++m_count; }

    int count() const { return m_count; }

    // "release-<class>-onwheat-": the prefix of the class's on-mic streams.
    static std::string onWheatPrefix(int classId);

private:
    int m_count = 0;
};
