#pragma once

#include <QString>
#include <QtGlobal>

// The class being entered, as the classroom window holds it.
class ClassInfo {
public:
    ClassInfo();

    QString teacherName;  // display name, set by the classroom from the lesson-start message
    int classId = 0;
    // Kept whole: chat-room ids do not fit in 32 bits.
    qint64 chatRoomId = 0;
    QString teacherId;    // decimal
    int classStatus = 0;  // 1 = lesson in session
    int role = 1;         // 0 student, 1 teacher, 2 a third role; sent as auth
    int freeType = 0;
    QString className;
    QString courseName;
    QString icon;  // cover image URL
    QString briefing;
    int cameraShared = 0;
    int screenShared = 0;
    int areaShared = 0;  // never set from an answer
    int muteAll = 0;
    int handRaiseOpen = 0;  // the on-mic queue is open
};
