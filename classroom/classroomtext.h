#pragma once

#include <QString>

#include <json/json.h>

#include <string>

// Texts the classroom window builds: its title, the cut of long names, and the member extension it
// enters the class chat room with (other members read it from the member's entry and notifications).
class ClassRoomText {
public:
    // "<class id> <course name><class name>班".
    static QString classTitle(int classId, const QString& courseName, const QString& className);
    // A title longer than 20 characters becomes its first 18 and "...".
    static QString shortTitle(const QString& title);
    // A name of 29 characters or more becomes its first 26 and "...".
    static QString shortName(const QString& name);

    // The chat-room member type of a class role: 2 for the teacher and the third role, 0 for a student.
    static int memberType(int role);
    // {"headicon":<avatar>,"type":<member type>} in compact form with a closing newline.
    static std::string notifyExtension(const QString& avatarUrl, int role);
    // {"avatar", "nick", "notify_ext"}: the enter information of the class chat room.
    static Json::Value memberExtension(const QString& nick, const QString& avatarUrl, int role);
};
