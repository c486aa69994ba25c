#pragma once

#include <string>

// Addresses on the media server. A stream id comes from the business server or a peer, so only ids made
// of [A-Za-z0-9_-] and at most kMaxStreamIdLength long ever reach a URL.
namespace livemedia {

constexpr size_t kMaxStreamIdLength = 128;

bool IsSafeStreamId(const std::string& streamId);

// "<base>?<login>/<streamId>?<login>" with login "uid=<userId>&key=<mediaKey>": an RTMP client sends the
// first part as its connection's application, the second as the stream's name. Base is a media node's RTMP
// application ("rtmp://host:port/live", the one the live service named or service.ini's LiveMediaServer)
// and mediaKey is what the live service gave this login. Empty when the stream id is unsafe, the base is not rtmp:// or the user id or key are not
// plain [A-Za-z0-9_-] text.
std::string StreamUrl(const std::string& base, const std::string& streamId, const std::string& userId,
                      const std::string& mediaKey);

// The ticket with which the on-mic sound player proves itself at the live login of one class: made by the
// teacher's client from its sign-in token, checked by the live service against the teacher's current one.
// The token cannot be read back from it. Hex; empty for an empty token.
std::string OnMicTicket(const std::string& token, const std::string& classId);
// The environment variable that hands the ticket to the player.
constexpr const char kOnMicTicketVariable[] = "KELVORA_ONMIC_TICKET";

}  // namespace livemedia
