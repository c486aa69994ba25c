#pragma once

#include <QString>
#include <QtGlobal>

namespace zq_mainform {

// One class card of the class lists.
struct ClassItemInfo {
    int ClassID = 0;
    // Kept whole: chat-room ids do not fit in 32 bits.
    qint64 ChatRoomId = 0;
    int status = 0;  // 1 = lesson live; the class lists leave it 0
    int power = 0;   // the user's role in the class: 0 student, 1 teacher, 2 a third role
    int freetype = 0;
    QString ClassName;
    QString CourseName;
    QString icon;  // cover image URL
    QString briefing;
};

}  // namespace zq_mainform
