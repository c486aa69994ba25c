#pragma once

#include <string>

// Addresses on the media server. A stream id comes from the business server or a peer, so only ids made
// of [A-Za-z0-9_-] and at most kMaxStreamIdLength long ever reach a URL.
namespace livemedia {

constexpr size_t kMaxStreamIdLength = 128;

bool IsSafeStreamId(const std::string& streamId);

// "<base>/<streamId>?uid=<userId>&key=<mediaKey>", where base is the media server's RTMP application
// ("rtmp://host:port/live", service.ini key LiveMediaServer) and mediaKey is what the live service gave
// this login. Empty when the stream id is unsafe, the base is not rtmp:// or the user id or key are not
// plain [A-Za-z0-9_-] text.
std::string StreamUrl(const std::string& base, const std::string& streamId, const std::string& userId,
                      const std::string& mediaKey);

}  // namespace livemedia
