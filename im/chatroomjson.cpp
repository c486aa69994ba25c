/*
 * Turns jsoncpp values into compact text and back, and reads single members without letting a
 * wrong kind throw. Writing goes through one shared builder, while each parse makes its own
 * reader. Parse(), ReadNumber() and ReadText() report failure by their return value and then leave
 * the output as it was.
 */
#include "chatroomjson.h"

#include <cstring>
#include <memory>

#include "nim_talk_def.h"

namespace {
// Deeper nesting is no message of ours; jsoncpp's own limit would throw.
constexpr int kMaxDepth = 64;

const Json::StreamWriterBuilder& Writer() {
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["commentStyle"] = "None";
        b["emitUTF8"] = true;
        return b;
    }();
    return builder;
}
}  // namespace

std::string ChatRoomJson::Write(const Json::Value& value) { return Compact(value) + "\n"; }

std::string ChatRoomJson::Compact(const Json::Value& value) { return Json::writeString(Writer(), value); }

bool ChatRoomJson::Parse(const std::string& text, Json::Value* out) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = kMaxDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // Passing stackLimit makes jsoncpp throw instead of returning false, so both ways of failing
    // end in the same false.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
    } catch (...) {
        return false;
    }
    *out = std::move(value);
    return true;
}

bool ChatRoomJson::ReadNumber(const Json::Value& object, const char* key, double* out) {
    if (!object.isObject()) return false;
    // find() takes the key as begin and end pointers and gives null for a missing member, where
    // operator[] on a non-const value would add one.
    const Json::Value* member = object.find(key, key + std::strlen(key));
    if (!member) {
        *out = 0;
        return true;
    }
    if (member->isBool()) {
        *out = member->asBool() ? 1 : 0;
        return true;
    }
    if (!member->isNumeric()) return false;
    *out = member->asDouble();
    return true;
}

bool ChatRoomJson::ReadText(const Json::Value& object, const char* key, std::string* out) {
    if (!object.isObject()) return false;
    const Json::Value* member = object.find(key, key + std::strlen(key));
    if (!member) {
        out->clear();
        return true;
    }
    if (!member->isString()) return false;
    *out = member->asString();
    return true;
}

std::string ChatRoomJson::ImageAttachment(const nim::IMImage& image) {
    Json::Value json(Json::objectValue);
    if (!image.file_extension_.empty()) json["ext"] = image.file_extension_;
    // Height and width are written even when 0, so a picture whose dimensions could not be read
    // still carries both members.
    json["h"] = image.height_;
    if (!image.md5_.empty()) json["md5"] = image.md5_;
    if (!image.display_name_.empty()) json["name"] = image.display_name_;
    if (image.size_ > 0) json["size"] = Json::Int64(image.size_);
    if (!image.url_.empty()) json["url"] = image.url_;
    json["w"] = image.width_;
    return Write(json);
}
