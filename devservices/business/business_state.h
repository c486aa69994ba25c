#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <string>

class BusinessConnection;
class BusinessServer;
class SignIns;

// The business server's data, shared by all its connections: accounts, classes and public courses from
// the seed, and who is logged in on which connection, lessons, function flags and on-mic queues. It
// lives on the server's thread as a child of the server, so every handler of one server sees the same.
class BusinessState : public QObject {
    Q_OBJECT
public:
    static constexpr int kRoleNone = -1;
    static constexpr int kRoleStudent = 0;
    static constexpr int kRoleTeacher = 1;
    static constexpr int kMaxQueue = 5;
    // A session whose connection has been gone this long has ended: its signature resumes nothing.
    static constexpr qint64 kSessionGoneMs = 2 * 60 * 1000;
    // How long a class's online count is kept while nothing it depends on changed.
    static constexpr qint64 kOnlineCountMs = 1000;

    struct Account {
        qint64 userId = 0;
        QString account;
        QString nick;
    };

    struct QueueEntry {
        qint64 studentId = 0;
        std::string nick;  // UTF-8, as the student sent it
    };

    struct ClassRecord {
        int classId = 0;
        qint64 chatRoomId = 0;
        QString name;
        QString course;
        QString icon;
        QString briefing;
        int freeType = 0;
        qint64 teacherId = 0;
        QList<qint64> students;
        int publicCourseId = 0;  // not 0: a class of that public course, open to every account

        // Live state.
        int status = 0;  // 1 while a lesson runs
        QSet<qint64> present;
        int funcStatus = 0;  // bit 0 camera, bit 1 screen
        int gagStatus = 0;
        int rowOfWheat = 0;  // hand-raising open
        std::string rtmpUrl, flvUrl, hlsUrl;
        QList<QueueEntry> queue;
        qint64 onWheatStudentId = 0;
    };

    struct PublicCourse {
        int id = 0;
        int categoryPid = 0;
        int categoryId = 0;
        QString title;
        int period = 0;
        QString intro;
        QString cover;
        int feeType = 0;
        QString content;
        QString createTime;
        QList<int> classIds;
        QList<int> classNums;
    };

    // The state of that server, made from its seed on first use (server thread only).
    static BusinessState& of(BusinessServer& server);
    // The user as the refusal log bounds the lines it causes (RefusalLog::writeFor).
    static QByteArray logCaller(qint64 userId) { return "user " + QByteArray::number(userId); }

    // The state of the business server on the calling thread (the local services' thread), null when none
    // runs there: for the other local services, which take a user as known only while they have a session.
    static BusinessState* onThisThread();

    explicit BusinessState(const QJsonObject& seed, QObject* parent = nullptr);
    ~BusinessState() override;

    const Account* account(const QString& name) const;
    const Account* accountById(qint64 userId) const;
    ClassRecord* findClass(int classId);
    const ClassRecord* findClass(int classId) const;
    int role(const ClassRecord& record, qint64 userId) const;
    // The class when the connection's logged-in user has a role in it, else null; `user` gets that user
    // (0 when the connection is not logged in).
    ClassRecord* memberClass(const BusinessConnection& connection, int classId, qint64* user);
    // The user's own classes (teacher or student), by class id.
    QList<ClassRecord*> classesOf(qint64 userId);
    const QList<PublicCourse>& publicCourses() const { return m_publicCourses; }
    // Empty: no lower limit.
    const QString& minClientVersion() const { return m_minClientVersion; }

    // The user logged in on that connection, 0 when none: the connection must be its session's newest.
    qint64 sessionUser(const BusinessConnection& connection) const;
    // A connection that opens with the signature of a session takes it over: its pushes go there, and an
    // older connection of that signature is closed. False when no session has it.
    bool resume(BusinessConnection& connection);
    // The connection has closed: its session waits kSessionGoneMs for a resume.
    void connectionClosed(const BusinessConnection& connection);
    // The user has a session: its connection is open or gone for less than kSessionGoneMs.
    bool hasSession(qint64 userId) const;
    // Every user with a session, for checking many at once.
    QSet<qint64> sessionUsers() const;
    // Records a login under the connection's signature; ends the account's sessions under other
    // signatures and returns their open connections, which get the offline notice.
    QList<BusinessConnection*> login(BusinessConnection& connection, qint64 userId);
    // Tells the connection of a session that has ended that the account logged in elsewhere.
    void tellReplaced(BusinessConnection& connection);
    // Ends the connection's session, if it is its newest connection.
    void logout(const BusinessConnection& connection);
    // The sessions (by signature) whose sign-in holds, and each class's lesson state (lesson, presence,
    // function flags, addresses, on-mic queue), for the next run on the same configuration folder: a
    // client reconnecting after the restart resumes its session and finds its lesson running. Restored
    // sessions count as gone since the restart (kSessionGoneMs to resume); what names no seeded account or
    // class, or a user whose sign-in was not kept, is dropped. Made again only after a change: it is asked
    // every second.
    QJsonObject kept() const;
    // Before an answer goes: when what kept() holds changed, it is kept now (DevServiceKeepNow), so that a
    // crash right after the answer loses nothing its client was told.
    void keepBeforeAnswer() const;

    // Users present in the class who still have an open session. Every member's heartbeat asks it: the
    // count is kept up to a second while the sessions and the class's presence stay as they were.
    int onlineCount(const ClassRecord& record) const;

private:
    struct Session {
        QPointer<BusinessConnection> connection;
        qint64 userId = 0;
        qint64 goneSince = 0;  // when its connection closed; 0 while open
    };
    void loadClass(const QJsonObject& entry, int publicCourseId);
    void restore(const QJsonObject& kept);
    // Changes with what kept() holds (but for a session's end by time alone).
    quint64 keptVersion() const;
    // The account's sessions end with the sign-in they were made under; a replaced one's open
    // connection is told it was logged in elsewhere.
    void signInEnded(qint64 userId, bool replaced);
    bool live(const Session& session) const;
    // Forgets the sessions that have ended for want of a connection.
    void dropGoneSessions();

    QHash<QString, Account> m_accounts;
    QMap<int, ClassRecord> m_classes;
    QList<PublicCourse> m_publicCourses;
    QString m_minClientVersion;
    // By the signature that opens every connection of one client session, so that an automatic reconnect
    // carries on without a new login; at most one per account, since a login ends the account's others.
    QHash<QByteArray, Session> m_sessions;
    // Counts of sessions opened, resumed, closed or ended: a kept online count is of an earlier one.
    quint64 m_sessionChanges = 0;
    struct OnlineCount {
        qint64 at = 0;
        quint64 sessionChanges = 0;
        int present = 0, count = 0;
    };
    mutable QHash<int, OnlineCount> m_onlineCounts;
    mutable QJsonObject m_kept;
    mutable quint64 m_keptVersion = 0;
    mutable quint64 m_answeredVersion = 0;  // keptVersion() when keepBeforeAnswer last kept
    SignIns* m_signIns;                     // of the thread the state was made on
    int m_signInListener;
};
