// UserSelf's response handlers through the dispatcher, called on the test's thread with direct
// connections: what each answer turns into.
#include <QTest>

#include <memory>

#include "Agreement.pb.h"
#include "log.h"
#include "sessionevents.h"
#include "tempworkdir.h"
#include "userself.h"

namespace {
constexpr qint64 kSelf = 10002;
// The first value that no longer fits a signed 32-bit integer.
constexpr qint64 k2p31 = 2147483648LL;

// Fills an entry with values derived from its id, so a test can tell entries apart: class 7 gets
// icon 7.png, power 1 and room 9007. The returned pointer belongs to the page and lets a test
// override single fields.
ClassInfomationMsg* AddClass(UserDataResponseMsgV2& page, int classId) {
    ClassInfomationMsg* entry = page.add_class_info_list();
    entry->set_classid(classId);
    entry->set_classname("三年级" + std::to_string(classId));
    entry->set_coursename("数学");
    entry->set_icon("http://pics/" + std::to_string(classId) + ".png");
    entry->set_power(classId % 3);
    entry->set_freetype(1);
    entry->set_chatroomid(9000 + classId);
    return entry;
}

// A successful page whose class ids count up from 100, so 17 entries are 100 to 116 and a test can
// see which were kept.
UserDataResponseMsgV2 ClassPage(int entries, int pageIndex) {
    UserDataResponseMsgV2 page;
    page.set_code_result(1);
    page.set_pageindex(pageIndex);
    for (int i = 0; i < entries; ++i) AddClass(page, 100 + i);
    return page;
}

// Adds a course with one chapter and courseClasses classes; 0 gives a course without classes. The
// values a test checks later depend on id and n, so a mix-up between courses or classes shows.
PublicClassInfo* AddPublicClass(PublicCourseClassResponse& response, int id, const std::string& title,
                                int courseClasses) {
    PublicClassInfo* info = response.add_pubcourseclass();
    info->set_id(id);
    info->set_categorypid(1);
    info->set_categoryid(2);
    info->set_title(title);
    info->set_period(4);
    info->set_intro("intro");
    info->set_cover("http://pics/cover" + std::to_string(id) + ".png");
    // Equals the course id, so each course has its own value to look for in freetype.
    info->set_feetype(id);
    info->set_createtime("");
    info->set_modiftytime("");
    info->set_validity(1);
    info->set_content("");
    PublicCourseChapterInfo* chapter = info->add_chapterslist();
    chapter->set_id(1);
    chapter->set_courseid(id);
    chapter->set_chaptername("ch");
    chapter->set_chaptercontent("");
    chapter->set_chapter(1);
    chapter->set_createtime("");
    chapter->set_modifytime("");
    chapter->set_validity(1);
    for (int n = 1; n <= courseClasses; ++n) {
        PublicCourseClassInfo* cc = info->add_courseclass();
        // Class 2 of course 3 becomes 302, unique as long as a course has fewer than 100 classes.
        cc->set_id(id * 100 + n);
        cc->set_classnum(n);
        cc->set_courseid(id);
        cc->set_startdate("");
        cc->set_starttime("");
        cc->set_enttime("");
        cc->set_datespan(0);
        cc->set_createtime("");
        cc->set_modifytime("");
        cc->set_validity(1);
        cc->set_chatroomid(5000000000LL + n);
    }
    return info;
}

// Builds an answer to entering or leaving class 501. The parameters are the fields that change
// what the handler emits; the mute and hand-raising fields start at 0 and are set by the test that
// needs them.
EnterLessonV2Response Enter(qint64 user, int result, int handle, int func, int classStatus, qint64 teacher) {
    EnterLessonV2Response msg;
    msg.set_classid(501);
    msg.set_userid(user);
    msg.set_result(result);
    msg.set_classfuncstatus(func);
    msg.set_classgagstatus(0);
    msg.set_classrowofwheat(0);
    msg.set_classstatus(classStatus);
    msg.set_teacherid(teacher);
    // A negative handle leaves the field unset, which differs from a handle status of 0.
    if (handle >= 0) msg.set_handle_status(handle);
    return msg;
}

QString LogText() {
    // Log lines may still be waiting to be written, so they are flushed before the file is read.
    // The result is the whole file of the day, not just the lines of the last call, and is empty
    // when the file cannot be opened.
    LogFlush();
    QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

// Feeds messages straight into UserSelf with no server or connection behind it. The slots share
// one UserSelf, whose userId stays at kSelf and which also remembers the last entry request, so a
// test that depends on that memory sends its own request first.
class TestUserSelfHandlers : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    UserSelf* m_self = nullptr;
    std::unique_ptr<SessionEvents> m_events;

    // Returns the signals one message causes. With direct connections the slots run inside
    // OnMessage, so the list is complete when it returns and no waiting is needed; an empty result
    // really means that no signal was raised.
    QStringList Handle(const google::protobuf::Message& message) {
        m_events->clear();
        m_self->OnMessage(message);
        return m_events->events;
    }

private slots:
    void initTestCase() {
        QVERIFY(LogInit(LOG_DEBUG, 10, nullptr, nullptr));
        m_self = UserSelf::Instance();
        QCOMPARE(UserSelf::Instance(), m_self);
        // Entry answers are matched against this id; enterAnswers relies on it to tell its own
        // from another user's.
        m_self->userId = kSelf;
        m_events = std::make_unique<SessionEvents>(m_self, Qt::DirectConnection);
    }
    void cleanupTestCase() {
        // The recorder goes first, so it disconnects while UserSelf still exists and sees nothing
        // of the shutdown.
        m_events.reset();
        UserSelf::Shutdown();
    }

    void freshRecords() {
        const User user;
        QCOMPARE(user.birthday, QString("1991-11-27"));
        QVERIFY(user.account.isEmpty() && user.token.isEmpty() && user.clientVersion.isEmpty());
        const ClassInfo info;
        // The default role matters later: enterAnswers expects it to be still 1 after a successful
        // entry.
        QCOMPARE(info.role, 1);
        QCOMPARE(info.classId, 0);
        QVERIFY(!info.cameraShared && !info.screenShared && !info.areaShared && !info.muteAll &&
                !info.handRaiseOpen);
        // Nothing has been connected in this program, so this is the state before any connection
        // attempt.
        QCOMPARE(m_self->GetConnectState(), 1000);
    }

    // One row per server error code with the client code it turns into. Several server codes may
    // share one client code, as 6106 and 10013 do.
    void loginAnswer_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("error");  // -1: absent
        QTest::addColumn<QString>("event");
        QTest::newRow("accepted") << 1 << -1 << "LoginSucc";
        QTest::newRow("6106") << 2 << 6106 << "LoginNotifyErrorCode 1301";
        QTest::newRow("10013") << 2 << 10013 << "LoginNotifyErrorCode 1301";
        QTest::newRow("10001") << 2 << 10001 << "LoginNotifyErrorCode 1201";
        QTest::newRow("10010") << 2 << 10010 << "LoginNotifyErrorCode 1404";
        // The one refusal with result 0 instead of 2, showing that both values count as refused.
        QTest::newRow("10011") << 0 << 10011 << "LoginNotifyErrorCode 1199";
        QTest::newRow("10012") << 2 << 10012 << "LoginNotifyErrorCode 1600";
        // The session the client took itself to be in is unknown to the server: no login to answer.
        QTest::newRow("10014") << 2 << 10014 << "SignInLost 10014";
        // A code with no translation of its own and a missing code both end in the general 1500.
        QTest::newRow("42") << 2 << 42 << "LoginNotifyErrorCode 1500";
        QTest::newRow("absent") << 2 << -1 << "LoginNotifyErrorCode 1500";
    }
    void loginAnswer() {
        QFETCH(int, result);
        QFETCH(int, error);
        QFETCH(QString, event);
        VerifyResponseMsgV2 msg;
        msg.set_result(result);
        // The field is left unset for -1, so the handler sees a missing code and not a negative
        // one.
        if (error >= 0) msg.set_error_des(error);
        QCOMPARE(Handle(msg), QStringList{event});
    }

    // 16 entries are a full page; a 17-entry page keeps its first 16 so the window moves on instead of
    // asking for the same page forever.
    void classPages_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("emitted");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("full") << 16 << 16;
        QTest::newRow("oversized") << 17 << 16;
    }
    void classPages() {
        QFETCH(int, entries);
        QFETCH(int, emitted);
        QCOMPARE(Handle(ClassPage(entries, 3)), QStringList{QString("RequestMyClassList 3 %1").arg(emitted)});
        // Ids run from 100, so the oversized page must give 100 to 115 and drop 116: the first
        // entries are kept, not the last.
        for (int i = 0; i < emitted; ++i) QCOMPARE(m_events->classes[i].ClassID, 100 + i);
    }

    void classPageFields() {
        UserDataResponseMsgV2 page = ClassPage(0, 0);
        // With the page index missing, the page is reported as 0.
        page.clear_pageindex();
        ClassInfomationMsg* entry = AddClass(page, 7);
        // Needs more than 32 bits, so a narrowing on the way into ChatRoomId would show.
        entry->set_chatroomid(5000000123LL);
        entry->set_power(2);
        entry->set_briefing("每周二");
        QCOMPARE(Handle(page), QStringList{"RequestMyClassList 0 1"});
        // Refers to the recorder's list, which the next Handle empties, so the field checks come
        // before the failing answer.
        const zq_mainform::ClassItemInfo& item = m_events->classes[0];
        QCOMPARE(item.ClassID, 7);
        QCOMPARE(item.ChatRoomId, 5000000123LL);
        QCOMPARE(item.status, 0);
        QCOMPARE(item.power, 2);
        QCOMPARE(item.freetype, 1);
        QCOMPARE(item.ClassName, QString("三年级7"));
        QCOMPARE(item.CourseName, QString("数学"));
        QCOMPARE(item.icon, QString("http://pics/7.png"));
        QCOMPARE(item.briefing, QString("每周二"));

        // The entry is still in the message, but a failed result discards it: only the failure
        // signal is raised, and the reason goes to the log.
        page.set_code_result(0);
        QCOMPARE(Handle(page), QStringList{"GetMyClassFailureCallBack"});
        QVERIFY(LogText().contains("Get MyClass Infomation  Failed : MyClass Response was Failed..."));
    }

    void publicCoursesFlattened() {
        PublicCourseClassResponse msg;
        msg.set_result(1);
        msg.set_errcode(0);
        msg.set_page(2);
        AddPublicClass(msg, 1, "编程", 3);
        AddPublicClass(msg, 2, "绘画", 0);
        AddPublicClass(msg, 3, "书法", 3);
        // The courses bring 3 + 0 + 3 = 6 classes in one flat list; the course without classes
        // adds no line.
        QCOMPARE(Handle(msg), QStringList{"RequestPublicClassList 2 6"});
        const auto& list = m_events->classes;
        const QStringList titles{"编程", "编程", "编程", "书法", "书法", "书法"};
        for (int i = 0; i < 6; ++i) {
            // Places 0 to 2 belong to course 1 and 3 to 5 to course 3. For i = 4 the remainder is
            // 1, so the class is 302, named "2", in room 5000000002.
            const int course = i < 3 ? 1 : 3;
            QCOMPARE(list[i].ClassID, course * 100 + i % 3 + 1);
            QCOMPARE(list[i].ClassName, QString::number(i % 3 + 1));
            QCOMPARE(list[i].CourseName, titles[i]);
            QCOMPARE(list[i].ChatRoomId, 5000000000LL + i % 3 + 1);
            QCOMPARE(list[i].power, 0);
            QCOMPARE(list[i].freetype, course);
            QCOMPARE(list[i].icon, QString("http://pics/cover%1.png").arg(course));
            QVERIFY(list[i].briefing.isEmpty());
        }

        // Success without courses and without a page number is an empty page 0, not a failure.
        PublicCourseClassResponse empty;
        empty.set_result(1);
        empty.set_errcode(0);
        QCOMPARE(Handle(empty), QStringList{"RequestPublicClassList 0 0"});

        PublicCourseClassResponse failed;
        failed.set_result(0);
        failed.set_errcode(1);
        failed.set_errdes("没有更多");
        // The signal carries no reason, so the server's text can only be checked in the log.
        QCOMPARE(Handle(failed), QStringList{"GetMyClassFailureCallBack"});
        const QString log = LogText();
        QVERIFY(log.contains("OnPublicCourseClassResponse Wrong reason:All data is taken "));
        QVERIFY(log.contains("ERROR MARK： 没有更多"));
    }

    // An answer without classes is still an answer (no false network warning for a user without classes).
    void heartbeat() {
        HeartBeatResponse msg;
        msg.set_userid(999);  // not compared
        // Runs before the entries are added, so the same message is tested first empty and then
        // with two classes.
        QCOMPARE(Handle(msg), QStringList{"GetHeartBeatClassStatus 0"});
        ClassStatusMsg* a = msg.add_classstatuslist();
        a->set_classid(501);
        a->set_onlinenum(12);
        a->set_status(1);
        ClassStatusMsg* b = msg.add_classstatuslist();
        b->set_classid(502);
        b->set_onlinenum(0);
        b->set_status(0);
        QCOMPARE(Handle(msg), QStringList{"GetHeartBeatClassStatus 2"});
        QCOMPARE(m_events->beats[0].ClassID, 501);
        QCOMPARE(m_events->beats[0].OnlineNum, 12);
        QCOMPARE(m_events->beats[0].status, 1);
        QCOMPARE(m_events->beats[1].ClassID, 502);
    }

    void kickOutAndAccess() {
        LoginOfflineNotifyResponseMsg kick;
        kick.set_notify_offline_msg("您的账号在异地登录");
        QCOMPARE(Handle(kick), QStringList{"LoginKicOut 您的账号在异地登录"});

        AccessLessonResponse access;
        access.set_code_result(1);
        // Not kSelf, yet the answer is passed on: unlike the entry answers, this one is not
        // filtered by user.
        access.set_userid(1);
        access.set_classid(501);
        QCOMPARE(Handle(access), QStringList{"AccessClass 1"});
        // The result is not handed through as it stands: 3 arrives as status 2.
        access.set_code_result(3);
        QCOMPARE(Handle(access), QStringList{"AccessClass 2"});
    }

    void enterAnswers() {
        // Another user's answer leaves no trace.
        QVERIFY(Handle(Enter(kSelf + 1, 1, 1, 3, 1, 10001)).isEmpty());

        EnterLessonV2Response both = Enter(kSelf, 1, 1, 3, 1, 5000000001LL);
        // Values other than 0 and 1 on purpose: 7 must come out as muteAll 1 and 2 as
        // handRaiseOpen 1.
        both.set_classgagstatus(7);
        both.set_classrowofwheat(2);
        QCOMPARE(Handle(both), QStringList{"EnterClassroom 1"});
        const ClassInfo& info = m_events->classInfo;
        QCOMPARE(info.classId, 501);
        QCOMPARE(info.classStatus, 1);
        // The function status is read bit by bit: 1 is the camera and 2 the screen, so 3 sets both
        // and leaves areaShared at 0.
        QCOMPARE(info.cameraShared, 1);
        QCOMPARE(info.screenShared, 1);
        QCOMPARE(info.areaShared, 0);
        QCOMPARE(info.muteAll, 1);
        QCOMPARE(info.handRaiseOpen, 1);
        QCOMPARE(info.teacherId, QString("5000000001"));
        QCOMPARE(info.role, 1);

        struct Flags {
            int func, camera, screen;
        };
        // Each bit alone, none at all, and 4, which must set neither the camera nor the screen.
        for (Flags f : {Flags{0, 0, 0}, Flags{1, 1, 0}, Flags{2, 0, 1}, Flags{4, 0, 0}}) {
            QCOMPARE(Handle(Enter(kSelf, 1, 1, f.func, 1, 10001)), QStringList{"EnterClassroom 1"});
            QCOMPARE(m_events->classInfo.cameraShared, f.camera);
            QCOMPARE(m_events->classInfo.screenShared, f.screen);
        }

        // The teacher id is taken with no lesson too; 0 leaves it unknown. Leaving fills only class id and
        // status.
        QCOMPARE(Handle(Enter(kSelf, 1, 1, 3, 0, 10001)), QStringList{"EnterClassroom 1"});
        QCOMPARE(m_events->classInfo.teacherId, QString("10001"));
        QCOMPARE(Handle(Enter(kSelf, 1, 1, 3, 1, 0)), QStringList{"EnterClassroom 1"});
        QVERIFY(m_events->classInfo.teacherId.isEmpty());
        // The handle status 0 marks a leave. The message carries the same flags and teacher as an
        // entry, so empty fields here show that they were skipped.
        QCOMPARE(Handle(Enter(kSelf, 1, 0, 3, 1, 10001)), QStringList{"EnterClassroom 0"});
        QCOMPARE(m_events->classInfo.classStatus, 1);
        QVERIFY(!m_events->classInfo.cameraShared && m_events->classInfo.teacherId.isEmpty());

        // A refused entry keeps the handle status in its signal but takes no flags, although the
        // message has both set.
        QCOMPARE(Handle(Enter(kSelf, 0, 1, 3, 1, 10001)), QStringList{"EnterClassroomFailed 1"});
        QVERIFY(!m_events->classInfo.cameraShared);
        QVERIFY(LogText().contains("501 Class Get Response Failure "));
    }

    // An answer that does not echo the handle status answers the request this session sent last.
    void enterAnswerWithoutHandleStatus() {
        ClassInfo info;
        info.classId = 501;
        m_self->SendEnterLessonRequest(info, 0);  // not connected: only remembered
        // The two answers are identical and only the request before them differs, so the change
        // from 0 to 1 can come only from the remembered request.
        QCOMPARE(Handle(Enter(kSelf, 1, -1, 3, 1, 10001)), QStringList{"EnterClassroom 0"});
        m_self->SendEnterLessonRequest(info, 1);
        QCOMPARE(Handle(Enter(kSelf, 1, -1, 3, 1, 10001)), QStringList{"EnterClassroom 1"});
    }

    // Two fields decide. A result of 0 is a refusal whatever the status; otherwise status 1 is a
    // begun lesson, 0 an ended one, and an unknown status such as 7 counts as a failed start.
    void lessonAnswers_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("event");
        QTest::newRow("refused") << 0 << 1 << "RequestStartLessonFailed";
        QTest::newRow("begun") << 1 << 1 << "reportLessonStatus 1";
        QTest::newRow("any result but 0") << 5 << 1 << "reportLessonStatus 1";
        QTest::newRow("over") << 1 << 0 << "reportLessonStatus 0";
        QTest::newRow("unknown status") << 1 << 7 << "RequestStartLessonFailed";
    }
    void lessonAnswers() {
        QFETCH(int, result);
        QFETCH(int, status);
        QFETCH(QString, event);
        StartLessonResponse msg;
        msg.set_classid(501);
        msg.set_result(result);
        msg.set_status(status);
        msg.set_pushflowurl("");
        QCOMPARE(Handle(msg), QStringList{event});
    }

    void functionFlagAndPushAnswers() {
        ClassFunctionFlagV2Response flags;
        flags.set_classid(501);
        // Result 0 raises the callback all the same, so the signal says that an answer came, not
        // that the change was accepted.
        flags.set_result(0);
        QCOMPARE(Handle(flags), QStringList{"ClassFuncFlagModifyCallBack"});

        PushStreamUrlResponse push;
        push.set_result(1);
        push.set_pushstreamurl("release-501-onwheat-10002");
        QCOMPARE(Handle(push), QStringList{"setPushStreamUrl release-501-onwheat-10002"});
        // The address from before is still in the message, but with a result of 2 it is not passed
        // on.
        push.set_result(2);
        QCOMPARE(Handle(push), QStringList{"setPushStreamUrlFailed"});
    }

    // Student ids at and above 2^31 keep their value in the list and in the current on-mic id.
    void micQueue() {
        OnWheatOrderAndStatusResponse msg;
        msg.set_result(1);
        // The class id is handed on as the room, and a negative one must arrive unchanged.
        msg.set_classid(-2);
        msg.set_onwheatstudentid(k2p31 + 7);
        // Values on both sides of the 32-bit limit: 2147483647 still fits, 2147483648 and
        // 2147483655 do not, and 5000000001 exceeds the unsigned range as well.
        const qint64 ids[] = {k2p31 - 1, k2p31, k2p31 + 7, 5000000001LL};
        for (qint64 id : ids) {
            OnWheatStudentInfo* info = msg.add_onwheatstudentinfolist();
            info->set_studentid(id);
            info->set_nickname("小明" + std::to_string(id));
        }
        QCOMPARE(Handle(msg),
                 (QStringList{"ChatRoomMicListCallBack -2 4", "sendCurrentOnWheatFromSer -2 1 2147483655"}));
        int i = 0;
        // Compared position by position, so the queue must also keep the order of the message.
        for (const nim_chatroom::ChatRoomMemberInfo& member : m_events->members) {
            QCOMPARE(member.account_id_, std::to_string(ids[i]));
            QCOMPARE(member.nick_, "小明" + std::to_string(ids[i]));
            ++i;
        }

        msg.clear_onwheatstudentid();
        // The second signal is the current speaker; with the id missing it reports 0, while the
        // list is sent as before.
        QCOMPARE(Handle(msg).value(1), QString("sendCurrentOnWheatFromSer -2 1 0"));

        msg.set_result(0);
        QCOMPARE(Handle(msg), QStringList{"MicListGetStatusCallBack"});
        msg.set_result(1);
        // An empty queue raises the same signal as a failed request, so a receiver cannot tell the
        // two apart.
        msg.clear_onwheatstudentinfolist();
        QCOMPARE(Handle(msg), QStringList{"MicListGetStatusCallBack"});
    }

    void emptyHandlersAndUnknownTypes() {
        ClassStudentOnWheatResponse a;
        a.set_classid(1);
        a.set_result(1);
        ClassStudentOnWheatSuccessResponse b;
        b.set_classid(1);
        b.set_result(1);
        OffWheatResponse c;
        c.set_result(1);
        c.set_offwheatstudentid(1);
        c.set_classid(1);
        RegistNeteaseResponse d;
        d.set_result(1);
        // Messages are abstract through their base class, so the list holds pointers. Each answer
        // must raise no signal at all, even with a successful result.
        for (const google::protobuf::Message* m :
             std::initializer_list<const google::protobuf::Message*>{&a, &b, &c, &d})
            QVERIFY(Handle(*m).isEmpty());
    }
};

// Starts the tests without a display. The include after it brings in the meta-object code for the
// Q_OBJECT class defined in this source, which has no header of its own.
QTEST_GUILESS_MAIN(TestUserSelfHandlers)
#include "test_userself_handlers.moc"
