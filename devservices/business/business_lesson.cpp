// Business server: access to a class, entering and leaving it, the lesson, the push stream and the
// class's function flags.
#include <string>

#include "Agreement.pb.h"
#include "business_state.h"
#include "businessconnection.h"
#include "businessserver.h"
#include "log.h"
#include "refusallog.h"

namespace {
// The names students play: the teacher's stream and an on-mic student's.
std::string TeacherStream(int classId) { return "release-" + std::to_string(classId); }
// Class 12 and student 7 give "release-12-onwheat-7". The classroom's StreamRetry looks for the
// "release-12-onwheat-" part to recognise such a stream, so both sides must change together.
std::string OnWheatStream(int classId, qint64 studentId) {
    return TeacherStream(classId) + "-onwheat-" + std::to_string(studentId);
}

// Closes hand-raising and empties the queue and the microphone with it, so that no student stays
// queued in a class that takes no hands. The log line is written first, as it reports how many
// were queued, and only when there was something to close.
void EndOnWheat(BusinessState::ClassRecord& record, const char* why) {
    if (record.rowOfWheat != 0 || !record.queue.isEmpty() || record.onWheatStudentId != 0)
        RefusalLog::writeFor(BusinessState::logCaller(record.teacherId), LOG_DEBUG,
                             "business: hand-raising closed", "class %d (%s), %d queued dropped",
                             record.classId, why, int(record.queue.size()));
    record.rowOfWheat = 0;
    record.queue.clear();
    record.onWheatStudentId = 0;
}

// Tells whether the user may enter the class. It changes nothing: presence is recorded by OnEnter.
void OnAccess(BusinessServer& server, BusinessConnection& connection, const AccessLessonRequest& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    const BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    AccessLessonResponse reply;
    // memberClass() gives null without a session, for an unknown class and for a user who is no
    // member, so the three look the same to the client.
    reply.set_code_result(record && request.userid() == user ? 1 : 0);
    reply.set_userid(request.userid());
    reply.set_classid(request.classid());
    server.reply(connection, reply);
}

// Status 1 enters the class and 0 leaves it; another value is refused. The answer also carries the
// class's present state, so a client that joins in mid-lesson starts with the right flags.
void OnEnter(BusinessServer& server, BusinessConnection& connection, const EnterLessonV2Request& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    const bool ok =
        record && request.userid() == user && (request.handle_status() == 0 || request.handle_status() == 1);
    EnterLessonV2Response reply;
    reply.set_classid(request.classid());
    reply.set_userid(request.userid());
    reply.set_handle_status(request.handle_status());
    reply.set_result(ok ? 1 : 0);
    // The record may be null when ok is false, which is why it is touched only behind this test,
    // here and in the fields below. The present users form a set, so entering twice or leaving
    // without having entered changes nothing.
    if (ok) {
        if (request.handle_status() == 1)
            record->present.insert(user);
        else
            record->present.remove(user);
    }
    // A refused request gets zeros for the class state. Leaving counts as a success and still
    // reports the real values.
    reply.set_classfuncstatus(ok ? record->funcStatus : 0);
    reply.set_classgagstatus(ok ? record->gagStatus : 0);
    reply.set_classrowofwheat(ok ? record->rowOfWheat : 0);
    reply.set_classstatus(ok ? record->status : 0);
    // The class's teacher, lesson or not: members take lesson messages only from that user.
    reply.set_teacherid(ok ? record->teacherId : 0);
    server.reply(connection, reply);
}

// Starts the lesson with status 1 and ends it with 0. Starting one that already runs changes
// nothing.
void OnStartLesson(BusinessServer& server, BusinessConnection& connection,
                   const StartLessonRequest& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    // Only the class's teacher starts and ends its lesson.
    const bool ok = record && record->teacherId == user && (request.status() == 0 || request.status() == 1);
    if (ok) {
        record->status = request.status();
        // Ending resets the function flags, the queue and the microphone, so the next lesson
        // begins without them. The gag flag, the present users and the stream addresses stay as
        // they are.
        if (record->status == 0) {
            record->funcStatus = 0;
            EndOnWheat(*record, "the lesson ended");
        }
    }
    StartLessonResponse reply;
    reply.set_classid(request.classid());
    reply.set_result(ok ? 1 : 0);
    reply.set_status(request.status());
    // The name is sent for the end of a lesson as well as for its start.
    reply.set_pushflowurl(ok ? TeacherStream(request.classid()) : std::string());
    server.reply(connection, reply);
}

// Gives the name under which a stream is to be pushed. Without a student id the request is for the
// teacher's stream, with one it is for that student's on-mic stream.
void OnPushStreamUrl(BusinessServer& server, BusinessConnection& connection,
                     const PushStreamUrlRequest& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    const BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    PushStreamUrlResponse reply;
    // The reply starts out as a refusal, and the two branches below turn it into a success. A
    // request that fits neither needs no branch of its own.
    reply.set_result(0);
    reply.set_pushstreamurl("");
    if (record && !request.has_student_uid() && record->teacherId == user) {
        reply.set_result(1);
        reply.set_pushstreamurl(TeacherStream(record->classId));
    } else if (record && request.has_student_uid() && request.student_uid() > 0 &&
               (request.student_uid() == user || record->teacherId == user) &&
               state.role(*record, request.student_uid()) == BusinessState::kRoleStudent) {
        // Reached when a student asks for the own stream or the teacher asks for a student's. The
        // role test stops the teacher from naming the own id here: role() answers teacher for it,
        // not student.
        reply.set_result(1);
        reply.set_pushstreamurl(OnWheatStream(record->classId, request.student_uid()));
    }
    server.reply(connection, reply);
}

// The teacher changes the class's flags and stream addresses. Only the fields present in the
// request are applied, so a client can change one without knowing the others.
void OnFunctionFlags(BusinessServer& server, BusinessConnection& connection,
                     const ClassFunctionFlagV2Request& request) {
    BusinessState& state = BusinessState::of(server);
    qint64 user = 0;
    BusinessState::ClassRecord* record = state.memberClass(connection, request.classid(), &user);
    const bool ok = record && record->teacherId == user;
    if (ok) {
        // Keeps the two lowest bits, so the stored value is 0 to 3: a request with 6 stores 2.
        // restore() applies the same mask.
        if (request.has_classfuncstatus()) record->funcStatus = request.classfuncstatus() & 3;
        if (request.has_classgagstatus()) record->gagStatus = request.classgagstatus() != 0 ? 1 : 0;
        if (request.has_classrowofwheat()) {
            // Zero closes hand-raising and drops the queue; another value opens it. Opening it
            // again while it is open does nothing, so the students already queued keep their
            // places.
            if (request.classrowofwheat() == 0) {
                EndOnWheat(*record, "the teacher's flags");
            } else if (record->rowOfWheat != 1) {
                record->rowOfWheat = 1;
                RefusalLog::writeFor(BusinessState::logCaller(user), LOG_DEBUG, "business: hand-raising open",
                                     "class %d", record->classId);
            }
        }
        if (request.has_rtmpurl()) record->rtmpUrl = request.rtmpurl();
        if (request.has_flvurl()) record->flvUrl = request.flvurl();
        if (request.has_hlsurl()) record->hlsUrl = request.hlsurl();
    }
    ClassFunctionFlagV2Response reply;
    reply.set_classid(request.classid());
    // Success means that the user is the class's teacher. It is also sent when the request held no
    // field to apply.
    reply.set_result(ok ? 1 : 0);
    server.reply(connection, reply);
}
}  // namespace

KV_REGISTER_BUSINESS_HANDLER(AccessLessonRequest, OnAccess);
KV_REGISTER_BUSINESS_HANDLER(EnterLessonV2Request, OnEnter);
KV_REGISTER_BUSINESS_HANDLER(StartLessonRequest, OnStartLesson);
KV_REGISTER_BUSINESS_HANDLER(PushStreamUrlRequest, OnPushStreamUrl);
KV_REGISTER_BUSINESS_HANDLER(ClassFunctionFlagV2Request, OnFunctionFlags);
