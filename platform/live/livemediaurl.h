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

}  // namespace livemedia
