// Business server: the on-mic queue of a class (at most five students while hand-raising is open).
#include "Agreement.pb.h"
#include "business_state.h"
#include "businessconnection.h"
#include "businessserver.h"
#include "log.h"
#include "refusallog.h"

namespace {
// The student's place counted from 0, or -1 when not queued. The walk is short, since both places
// that add to the queue stop at kMaxQueue.
int QueueIndex(const BusinessState::ClassRecord& record, qint64 studentId) {
    for (int i = 0; i < record.queue.size(); ++i)
        if (record.queue[i].studentId == studentId) return i;
    return -1;
}

// Puts the asking student at the end of the class's queue. Raising a hand does not put the student
// on the microphone: OnOnWheatSuccess does that.
void OnRaiseHand(BusinessServer& server, BusinessConnection& connection,
                 const ClassStudentOnWheatRequest& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    // The first reason that applies wins, and the order matters: the later tests read the record,
    // so the null test has to come first. A null text means that nothing speaks against the
    // request.
    const char* refused = !record                                                    ? "not a member"
                          : request.userid() != user                                 ? "not the sender"
                          : state.role(*record, user) != BusinessState::kRoleStudent ? "not a student"
                          : record->rowOfWheat != 1                                  ? "hand-raising closed"
                                                                                     : nullptr;
    // A repeated request keeps the student's place.
    if (!refused && QueueIndex(*record, user) < 0) {
        // The limit is tested only for a student not yet queued, so a repeated request succeeds
        // even when the queue is full.
        if (record->queue.size() < BusinessState::kMaxQueue) {
            record->queue.append({user, request.nickname()});
            RefusalLog::writeFor(BusinessState::logCaller(user), LOG_DEBUG, "business: hand raised",
                                 "class %d, user %lld, %d queued", record->classId,
                                 static_cast<long long>(user), int(record->queue.size()));
        } else {
            refused = "the queue is full";
        }
    }
    // Also covers the full queue found above, so each refusal leaves its reason here while the
    // client sees just result 0.
    if (refused)
        RefusalLog::write(LOG_DEBUG, "business: raised hand refused", "class %d, user %lld: %s",
                          request.classid(), static_cast<long long>(user), refused);
    const bool ok = !refused;
    ClassStudentOnWheatResponse reply;
    reply.set_classid(request.classid());
    reply.set_result(ok ? 1 : 0);
    server.reply(connection, reply);
}

// The student reports being on the microphone. This needs a place in the queue, and the student
// keeps that place while speaking.
void OnOnWheatSuccess(BusinessServer& server, BusinessConnection& connection,
                      const ClassStudentOnWheatSuccessRequest& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    const bool ok = record && request.userid() == user && QueueIndex(*record, user) >= 0;
    // The class has one such student at a time, so a new one takes over from the one before. A
    // repeated report succeeds without another log line.
    if (ok && record->onWheatStudentId != user) {
        record->onWheatStudentId = user;
        RefusalLog::writeFor(BusinessState::logCaller(user), LOG_DEBUG, "business: on the microphone",
                             "class %d, user %lld", record->classId, static_cast<long long>(user));
    }
    ClassStudentOnWheatSuccessResponse reply;
    reply.set_classid(request.classid());
    reply.set_result(ok ? 1 : 0);
    server.reply(connection, reply);
}

// Shows the queue and the student on the microphone to a member of the class, teacher or student.
// Id 0 means that nobody is on the microphone.
void OnQueue(BusinessServer& server, BusinessConnection& connection,
             const OnWheatOrderAndStatusRequest& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    const BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    OnWheatOrderAndStatusResponse reply;
    reply.set_classid(request.classid());
    reply.set_result(record ? 1 : 0);
    if (record) {
        reply.set_onwheatstudentid(record->onWheatStudentId);
        // In the order in which the hands were raised, as new entries are appended at the end.
        for (const BusinessState::QueueEntry& entry : record->queue) {
            OnWheatStudentInfo* info = reply.add_onwheatstudentinfolist();
            info->set_studentid(entry.studentId);
            info->set_nickname(entry.nick);
        }
    }
    server.reply(connection, reply);
}

// Removes a student from the queue and from the microphone. The teacher does this for students; a
// student who asks is refused, even for the own place.
void OnOffWheat(BusinessServer& server, BusinessConnection& connection, const OffWheatRequest& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    // The teacher takes a student off; taking off one who is not queued is no error.
    const bool ok = record && record->teacherId == user;
    if (ok) {
        const int index = QueueIndex(*record, request.offwheatstudentid());
        if (index >= 0) {
            // Those behind move up one place: taking 8 out of 7, 8, 9 leaves 7, 9.
            record->queue.removeAt(index);
            RefusalLog::writeFor(BusinessState::logCaller(user), LOG_DEBUG,
                                 "business: taken off the microphone", "class %d, user %lld, %d queued",
                                 record->classId, static_cast<long long>(request.offwheatstudentid()),
                                 int(record->queue.size()));
        }
        // Kept outside the queue test, because the microphone is held by id and not by a place in
        // the queue. After a restore the id can be set while the student is not queued, and it
        // must still be cleared.
        if (record->onWheatStudentId == request.offwheatstudentid()) record->onWheatStudentId = 0;
    }
    OffWheatResponse reply;
    reply.set_result(ok ? 1 : 0);
    // The id is echoed on a refusal as well, so the client can tell which request was answered.
    reply.set_offwheatstudentid(request.offwheatstudentid());
    reply.set_classid(request.classid());
    server.reply(connection, reply);
}
}  // namespace

KV_REGISTER_BUSINESS_HANDLER(ClassStudentOnWheatRequest, OnRaiseHand);
KV_REGISTER_BUSINESS_HANDLER(ClassStudentOnWheatSuccessRequest, OnOnWheatSuccess);
KV_REGISTER_BUSINESS_HANDLER(OnWheatOrderAndStatusRequest, OnQueue);
KV_REGISTER_BUSINESS_HANDLER(OffWheatRequest, OnOffWheat);
