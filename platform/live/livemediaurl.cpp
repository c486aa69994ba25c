/*
 * Builds a stream's RTMP address from checked parts and derives a class's ticket from a sign-in
 * token. Both return an empty string for input they refuse.
 */
#include "livemediaurl.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace livemedia {
namespace {

bool IsPlainToken(const std::string& text, size_t maxLength) {
    if (text.empty() || text.size() > maxLength) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool IsSafeStreamId(const std::string& streamId) { return IsPlainToken(streamId, kMaxStreamIdLength); }

std::string StreamUrl(const std::string& base, const std::string& streamId, const std::string& userId,
                      const std::string& mediaKey) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // ? or # in the base would put the path and login added below inside its query or fragment.
    if (base.rfind("rtmp://", 0) != 0 || base.find_first_of("?#") != std::string::npos) return {};
    if (!IsSafeStreamId(streamId) || !IsPlainToken(userId, 64) || !IsPlainToken(mediaKey, 128)) return {};
    std::string url = base;
    while (!url.empty() && url.back() == '/') url.pop_back();
    // Twice: the connection's application carries the login too, so the media server can refuse a
    // connection before it publishes or plays anything.
    const std::string login = "?uid=" + userId + "&key=" + mediaKey;
    // A base ending in live/ with user u, key k and stream s ends as
    // live?uid=u&key=k/s?uid=u&key=k.
    return url + login + "/" + streamId + login;
}

std::string OnMicTicket(const std::string& token, const std::string& classId) {
    if (token.empty()) return {};
    // The message comes first and the key second: the token is the key.
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString("onmic-player:" + classId),
                                            QByteArray::fromStdString(token), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace livemedia
