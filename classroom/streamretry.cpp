/*
 * Decides what follows a login, publish or play result and hands it back as a Step; it starts no
 * timer and calls no SDK. Login and publish results share m_count, which the caller raises through
 * retried() once a scheduled retry is made. Streams are told apart by looking for the class id,
 * the user id and the on-mic prefix inside their names.
 */
#include "streamretry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The channel as a number, 0 when it is none.
int ChannelNumber(const std::string& channel) {
    // Zero doubles as "no number": an empty text, "12x" and a value outside int all give it.
    if (channel.empty()) return 0;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older error would spoil the
    // check below.
    errno = 0;
    const long long value = std::strtoll(channel.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) return 0;
    return int(value);
}
}  // namespace

std::string StreamRetry::onWheatPrefix(int classId) {
    return "release-" + std::to_string(classId) + "-onwheat-";
}

StreamRetry::Step StreamRetry::loginResult(const std::string& channel, bool success, const Who& who) {
    if (success) {
        m_count = 0;
        return Step::None;
    }
    // Tested before the channel, so with three retries made a failure on another channel gives up
    // too.
    if (m_count >= kMaxRetries) {
        m_count = 0;
        return Step::GiveUpLogin;
    }
    if (channel == std::to_string(who.classId)) return Step::RetryLogin;
    m_count = 0;
    return Step::None;
}

StreamRetry::Step StreamRetry::publishResult(const std::string& channel, const std::string& stream,
                                             bool success, const Who& who) {
    const std::string onWheat = onWheatPrefix(who.classId);
    const std::string own = std::to_string(who.userId);
    const std::string classText = std::to_string(who.classId);
    // For class 12 and user 7, "release-12-onwheat-7" is the own on-mic stream, while "release-12"
    // lacks the prefix and is the class stream.
    const bool ownOnWheat = Contains(stream, own) && Contains(stream, onWheat);
    const bool classStream = Contains(stream, classText) && !Contains(stream, onWheat);
    if (success) {
        m_count = 0;
        return ChannelNumber(channel) == who.classId && who.teacher ? Step::ShowControls : Step::None;
    }
    if (m_count >= kMaxRetries) {
        m_count = 0;
        if (ownOnWheat) return Step::GiveUpSec;
        if (classStream && who.teacher) return Step::GiveUpMain;
        return Step::None;
    }
    // Another class's stream is none of this window's business: no retry, the count stays.
    if (channel != classText) return Step::None;
    if (classStream && who.teacher) return Step::RepublishMain;
    if (ownOnWheat) return Step::RepublishSec;
    return Step::None;
}

StreamRetry::Step StreamRetry::playFailed(const std::string& channel, const std::string& stream,
                                          const Who& who) const {
    const std::string classText = std::to_string(who.classId);
    if (channel != classText) return Step::None;
    const std::string onWheat = onWheatPrefix(who.classId);
    // An on-mic name holds the class id as well, so the missing prefix is what marks the class
    // stream.
    if (Contains(stream, classText) && !Contains(stream, onWheat)) return Step::ReplayMain;
    if (Contains(stream, onWheat)) return Step::ReplaySec;
    return Step::None;
}
