/*
 * Builds the classroom's display strings and the JSON a member enters the chat room with.
 * memberExtension() nests the result of notifyExtension(), and both take the avatar and role from
 * the same arguments, so the two parts agree.
 */
#include "classroomtext.h"

#include "chatroomjson.h"

namespace {
constexpr int kTitleLimit = 20;
// Counted so that the dots fit: a 21-character title becomes 18 + 3 = 21, a 29-character name 26 +
// 3 = 29.
constexpr int kTitleKept = 18;
constexpr int kNameLimit = 29;
constexpr int kNameKept = 26;
}  // namespace

QString ClassRoomText::classTitle(int classId, const QString& courseName, const QString& className) {
    return QString::number(classId) + " " + courseName + className + QString::fromUtf8("班");
}

QString ClassRoomText::shortTitle(const QString& title) {
    return title.size() > kTitleLimit ? title.left(kTitleKept) + "..." : title;
}

QString ClassRoomText::shortName(const QString& name) {
    return name.size() >= kNameLimit ? name.left(kNameKept) + "..." : name;
}

int ClassRoomText::memberType(int role) { return role == 1 || role == 2 ? 2 : 0; }

std::string ClassRoomText::notifyExtension(const QString& avatarUrl, int role) {
    Json::Value ext(Json::objectValue);
    ext["headicon"] = avatarUrl.toStdString();
    ext["type"] = memberType(role);
    return ChatRoomJson::Write(ext);
}

Json::Value ClassRoomText::memberExtension(const QString& nick, const QString& avatarUrl, int role) {
    Json::Value info(Json::objectValue);
    info["nick"] = nick.toStdString();
    info["avatar"] = avatarUrl.toStdString();
    // Stored as a string that itself holds JSON text, not as a nested object, so a reader has to
    // parse it separately.
    info["notify_ext"] = notifyExtension(avatarUrl, role);
    return info;
}
