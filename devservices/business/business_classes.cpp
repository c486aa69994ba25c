// Business server: the user's class pages, the public courses and the heartbeat.
#include "Agreement.pb.h"
#include "business_state.h"
#include "businessconnection.h"
#include "businessserver.h"
#include "log.h"
#include "refusallog.h"

namespace {
constexpr int kPageSize = 16;
// VerifyResponseMsgV2.error_des of a request on a session this server does not know.
constexpr int kSessionUnknown = 10014;

// The page asked for, at most 16 a page; page indexes count from 0.
template <typename T>
QList<T> Page(const QList<T>& all, int page, int pageSize) {
    // A size outside 1 to 16 becomes 16, so a request for 0 or 500 entries gets a full page and
    // not an error.
    if (pageSize < 1 || pageSize > kPageSize) pageSize = kPageSize;
    if (page < 0) return {};
    // Multiplied in 64 bits, because a large page index times the size could overflow an int. Page
    // 2 of size 16 starts at entry 32; with 40 entries in all it returns the last 8.
    const qint64 first = qint64(page) * pageSize;
    // A page past the end is empty. The handlers then still answer with success and an empty list.
    if (first >= all.size()) return {};
    return all.mid(static_cast<int>(first), pageSize);
}

// Sends one page of the classes the user teaches or attends. classesOf() leaves out the classes of
// public courses, which OnPublicCourses lists.
void OnClassPage(BusinessServer& server, BusinessConnection& connection,
                 const UserClassDataFetchByPageRequest& request) {
    BusinessState& state = BusinessState::of(server);
    UserDataResponseMsgV2 reply;
    reply.set_pageindex(request.pageindex());
    const qint64 user = state.sessionUser(connection);
    // The session decides who is asking; the id in the request must merely agree with it. Without
    // a session sessionUser() gives 0, which is refused even when the request also says 0.
    if (user == 0 || request.userid() != user) {
        reply.set_code_result(0);
        server.reply(connection, reply);
        return;
    }
    reply.set_code_result(1);
    for (BusinessState::ClassRecord* record :
         Page(state.classesOf(user), request.pageindex(), request.pagesize())) {
        ClassInfomationMsg* entry = reply.add_class_info_list();
        entry->set_classid(record->classId);
        entry->set_classname(record->name.toStdString());
        entry->set_coursename(record->course.toStdString());
        entry->set_briefing(record->briefing.toStdString());
        entry->set_icon(record->icon.toStdString());
        // The role is the asking user's own in this class, so the same class can carry a different
        // value for its teacher and for a student.
        entry->set_power(state.role(*record, user));
        entry->set_freetype(record->freeType);
        entry->set_chatroomid(record->chatRoomId);
    }
    server.reply(connection, reply);
}

// Sends one page of public courses, each with its classes nested inside. The paging counts
// courses, so a course brings all its classes that are found, however many there are.
void OnPublicCourses(BusinessServer& server, BusinessConnection& connection,
                     const PublicCourseClassRequest& request) {
    BusinessState& state = BusinessState::of(server);
    PublicCourseClassResponse reply;
    reply.set_page(request.page());
    const qint64 user = state.sessionUser(connection);
    // Refused as on the class page, but this reply also has fields for an error code and a text.
    if (user == 0 || request.userid() != user) {
        reply.set_result(0);
        reply.set_errcode(2);
        reply.set_errdes("not logged in");
        server.reply(connection, reply);
        return;
    }
    reply.set_result(1);
    reply.set_errcode(0);
    for (const BusinessState::PublicCourse& course :
         Page(state.publicCourses(), request.page(), request.pagesize())) {
        PublicClassInfo* info = reply.add_pubcourseclass();
        info->set_id(course.id);
        info->set_categorypid(course.categoryPid);
        info->set_categoryid(course.categoryId);
        info->set_title(course.title.toStdString());
        info->set_period(course.period);
        info->set_intro(course.intro.toStdString());
        info->set_cover(course.cover.toStdString());
        info->set_feetype(course.feeType);
        info->set_createtime(course.createTime.toStdString());
        // The state holds one time for a course, so creation and modification show the same value,
        // here and in the nested classes.
        info->set_modiftytime(course.createTime.toStdString());
        info->set_validity(1);
        info->set_content(course.content.toStdString());
        // classIds and classNums run in parallel: the state appends to both together, so index i
        // names the same class in each. Skipping a class that is not found therefore does not
        // shift the numbers of those after it.
        for (int i = 0; i < course.classIds.size(); ++i) {
            const BusinessState::ClassRecord* record = state.findClass(course.classIds[i]);
            if (!record) continue;
            PublicCourseClassInfo* courseClass = info->add_courseclass();
            courseClass->set_id(record->classId);
            courseClass->set_classnum(course.classNums[i]);
            courseClass->set_courseid(course.id);
            courseClass->set_startdate("");
            courseClass->set_starttime("");
            courseClass->set_enttime("");
            courseClass->set_datespan(0);
            courseClass->set_createtime(course.createTime.toStdString());
            courseClass->set_modifytime(course.createTime.toStdString());
            courseClass->set_validity(1);
            // The chat room comes from the class record; the course itself has none.
            courseClass->set_chatroomid(record->chatRoomId);
        }
    }
    server.reply(connection, reply);
}

// Adds one class to a heartbeat answer. The online number comes from onlineCount(), which may
// reuse a recent count, so calling this for each class of each heartbeat stays cheap.
void AddStatus(BusinessState& state, const BusinessState::ClassRecord& record, HeartBeatResponse& reply) {
    ClassStatusMsg* entry = reply.add_classstatuslist();
    entry->set_classid(record.classId);
    entry->set_onlinenum(state.onlineCount(record));
    entry->set_status(record.status);
}

// Answers a heartbeat with the status of the classes it names, or of the user's own classes when
// none of those named is found. There are three outcomes: a login refusal for an unknown session,
// silence for a mismatched user, and the status list.
void OnHeartBeat(BusinessServer& server, BusinessConnection& connection, const HeartBeatRequest& request) {
    BusinessState& state = BusinessState::of(server);
    const qint64 user = state.sessionUser(connection);
    // A heartbeat with user id 0 makes no claim to be logged in, so it does not get the refusal
    // and ends at the silent return further down.
    if (user == 0 && request.userid() != 0) {
        // A client that takes itself for logged in on a session this server does not know (it ended while
        // the client was away, or went with a restart): told with a login refusal, which every client
        // reads, so that it signs in again instead of heartbeating into silence.
        RefusalLog::write(LOG_NOTE, "business: heartbeat of an unknown session", "connection %d, user %lld",
                          connection.id(), static_cast<long long>(request.userid()));
        VerifyResponseMsgV2 refusal;
        refusal.set_result(2);
        refusal.set_error_des(kSessionUnknown);
        server.reply(connection, refusal);
        return;
    }
    // Nothing to tell a connection logged in as another user.
    if (user == 0 || request.userid() != user) return;
    HeartBeatResponse reply;
    reply.set_userid(user);
    // A class named twice is reported once: ids 5, 5 and 9 give two entries if both classes exist.
    // Unknown ids are passed over without an error.
    QSet<int> seen;
    for (int classId : request.classid()) {
        const BusinessState::ClassRecord* record = state.findClass(classId);
        if (!record || seen.contains(classId)) continue;
        seen.insert(classId);
        AddStatus(state, *record, reply);
    }
    // A client that does not know its classes yet still hears about them.
    if (reply.classstatuslist_size() == 0)
        for (const BusinessState::ClassRecord* record : state.classesOf(user))
            AddStatus(state, *record, reply);
    // Sent even when the list stayed empty, as for a user who belongs to no class.
    server.reply(connection, reply);
}
}  // namespace

KV_REGISTER_BUSINESS_HANDLER(UserClassDataFetchByPageRequest, OnClassPage);
KV_REGISTER_BUSINESS_HANDLER(PublicCourseClassRequest, OnPublicCourses);
KV_REGISTER_BUSINESS_HANDLER(HeartBeatRequest, OnHeartBeat);
