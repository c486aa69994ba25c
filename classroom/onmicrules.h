#pragma once

#include <QList>
#include <QString>

#include <list>
#include <string>

#include "chatroommemberinfo.h"
#include "consumerinfo.h"

// The on-mic queue's rules that need no window: which ids and lists are taken, who may send which
// on-mic message, and what a new queue list changes in the rows shown.
namespace OnMicRules {

constexpr int kMaxQueue = 5;
constexpr int kPollMs = 2000;

// A positive decimal account id, or 0 for anything else (empty, signs, letters, overflow).
qint64 AccountId(const std::string& text);

// The teacher id as the on-mic requests carry it: the decimal text read as a 32-bit number (its low 32
// bits) and sign-extended, as peers on the server side read it. Only the student's queue request on
// entering sends the id as read, 64 bits wide.
qint64 TeacherIdOnWire(const QString& teacherId);

// A queue list as it may be shown: its first kMaxQueue entries with a usable id; the others are dropped
// with a log line.
std::list<nim_chatroom::ChatRoomMemberInfo> Usable(const std::list<nim_chatroom::ChatRoomMemberInfo>& infos);

// Hand-raise switch, on/off the microphone and queue list (types 7, 8, 9) count only from the class's
// teacher as the server named them; while no teacher is known they are ignored. Logged when refused.
bool FromTeacher(const QString& teacherId, const std::string& sender, const char* what);
// The on-mic result (type 10) counts only from the student it names.
bool FromNamedStudent(const std::string& accid, const std::string& sender);

// The ids of the shown entries, in row order.
QList<qint64> Ids(const QList<ConsumerInfo>& shown);

// What a queue list changes: the shown ids it no longer holds, in row order, and its entries not shown
// yet, in list order.
struct Rebuild {
    QList<qint64> drop;
    QList<ConsumerInfo> add;
};
Rebuild Plan(const QList<qint64>& shown, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos);

// The list differs from the shown rows (count, or a row whose id the list lacks).
bool Differs(const QList<qint64>& shown, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos);

// A student's window and the teacher's on or off message (type 8). The current on-mic id names the student
// the latest message put on, the own user too, and is 0 again once that student is taken off. The teacher
// takes one student off before putting the next on; a window that missed the off still drops the previous
// student's row, and an own on-mic, asked for or publishing, ends when another student is put on.
struct StudentOnMic {
    qint64 own = 0;
    qint64 current = 0;
    bool ownWanted = false;      // put on: the push address asked for, or the publish running
    bool ownPublishing = false;  // the own on-mic stream is published
};
struct StudentOnMicStep {
    bool askPushAddress = false;  // the own sound-only publish is to start
    bool stopOwn = false;         // the own on-mic ends
    qint64 dropRow = 0;           // the queue row that goes, 0 for none
    qint64 current = 0;           // the current on-mic id afterwards
};
StudentOnMicStep StudentStatus(const StudentOnMic& state, bool on, qint64 id);

}  // namespace OnMicRules
