#pragma once

#include <json/json.h>

#include <string>

namespace nim {
struct IMImage;
}

// JSON of the classroom's chat-room messages. jsoncpp throws on a member of the wrong kind, and an
// exception on the SDK thread would end the process, so every read checks the kind first.
class ChatRoomJson {
public:
    // Compact text (no whitespace, members in byte order of their keys) with UTF-8 passed unchanged and a
    // closing newline: the form of Json::FastWriter without its \u escapes of non-ASCII text.
    static std::string Write(const Json::Value& value);
    // The same without the newline.
    static std::string Compact(const Json::Value& value);
    // False for anything that is not JSON (or is nested too deeply); never throws.
    static bool Parse(const std::string& text, Json::Value* out);

    // A member of `object` read by kind: a missing member gives 0 or an empty text, a member of another
    // kind gives false. Numbers of any size are numbers; true and false read as 1 and 0.
    static bool ReadNumber(const Json::Value& object, const char* key, double* out);
    static bool ReadText(const Json::Value& object, const char* key, std::string* out);

    // The attachment of a picture message: "ext", "h", "md5", "name", "size", "url", "w", where "ext",
    // "md5", "name" and "url" are left out when empty and "size" when not above 0.
    static std::string ImageAttachment(const nim::IMImage& image);
};
