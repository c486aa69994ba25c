#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>

// Argument checks shared by the IM service's friend, session, system-message and message areas: each
// reads one value of a request and says whether it has the right kind and range.
namespace imargs {

// A text of at most `maxLength` characters; an absent value is an empty text when `optional`.
inline bool Text(const QJsonObject& args, const char* key, int maxLength, QString* out,
                 bool optional = false) {
    const QJsonValue value = args.value(key);
    if (value.isUndefined() && optional) {
        out->clear();
        return true;
    }
    if (!value.isString() || value.toString().size() > maxLength) return false;
    *out = value.toString();
    return true;
}

// A whole number in [min, max]; an absent value is `fallback` when `optional`.
inline bool Int(const QJsonObject& args, const char* key, qint64 min, qint64 max, qint64* out,
                bool optional = false, qint64 fallback = 0) {
    const QJsonValue value = args.value(key);
    if (value.isUndefined() && optional) {
        *out = fallback;
        return true;
    }
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    if (!(d >= double(min) && d <= double(max)) || d != double(qint64(d))) return false;
    *out = qint64(d);
    return true;
}

// An empty text, or the text of a JSON object.
inline bool IsObjectText(const QString& text) {
    return text.isEmpty() || QJsonDocument::fromJson(text.toUtf8()).isObject();
}

// Milliseconds since the epoch, never earlier than or equal to the last stamp of the same clock, so that
// stamps order what they stamp.
inline qint64 Stamp(qint64* last) {
    *last = std::max(*last + 1, QDateTime::currentMSecsSinceEpoch());
    return *last;
}

// What a kept message holds, near enough: its texts in UTF-16 and the object around them.
inline qint64 HeldBytes(const QJsonObject& message) {
    qint64 bytes = 256;
    for (auto it = message.begin(); it != message.end(); ++it)
        bytes += 2 * (it.key().size() + (it.value().isString() ? it.value().toString().size() : 8));
    return bytes;
}

constexpr qint64 kMaxTime = 9007199254740992LL;  // 2^53: every value a JSON number holds exactly
constexpr int kMaxAccidLength = 64;

}  // namespace imargs
