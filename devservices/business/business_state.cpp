/*
 * Holds what the business handlers work on: accounts, classes, public courses and the sessions
 * that tie a connection's signature to a user. The constructor loads the seed and then lays the
 * kept state over it. Handlers get the state from of(), learn who asks through sessionUser() or
 * memberClass(), and change class records directly. Nothing reports such a change; keptVersion()
 * hashes the state, and kept() and keepBeforeAnswer() compare the hashes. Sessions outlive their
 * connection for a while and end early when SignIns reports the end of the sign-in.
 */
#include "business_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QVariant>

#include <algorithm>

#include "Agreement.pb.h"
#include "businessconnection.h"
#include "businessserver.h"
#include "devservice.h"
#include "log.h"
#include "refusallog.h"
#include "signins.h"

namespace {
// Ids may be numbers or, beyond 2^53, decimal texts.
qint64 Id(const QJsonValue& value) {
    // A text that is no number gives 0, and so does a missing value below. Zero is no valid user:
    // the account loading skips it and role() refuses it.
    if (value.isString()) return value.toString().toLongLong();
    return value.toVariant().toLongLong();
}

// Set by the constructor and cleared by the destructor, so each thread sees the state that was
// made on it.
thread_local BusinessState* t_current = nullptr;

// A kept stream address of the scheme a client sends it with, else empty.
std::string KeptUrl(const QJsonValue& value, const QStringList& schemes) {
    const QString text = value.toString();
    const QUrl url(text);
    const bool ok =
        text.size() <= 2048 && url.isValid() && schemes.contains(url.scheme()) && !url.host().isEmpty();
    return ok ? text.toStdString() : std::string();
}
}  // namespace

// Null until of() has made the state on this thread, and again after it is destroyed.
BusinessState* BusinessState::onThisThread() { return t_current; }

// The state is made at the first request for it and found again as a direct child of the server.
// The server is its parent and deletes it, so callers must not; tellReplaced() relies on the same
// parent to send.
BusinessState& BusinessState::of(BusinessServer& server) {
    if (auto* state = server.findChild<BusinessState*>(QString(), Qt::FindDirectChildrenOnly)) return *state;
    return *new BusinessState(server.seed(), &server);
}

BusinessState::~BusinessState() {
    // The listener captured this object, so it must go before the object does.
    m_signIns->removeListener(m_signInListener);
    // A newer state on the same thread may have taken the slot, and that one has to stay.
    if (t_current == this) t_current = nullptr;
}

// The order of loading matters. Public courses check their class ids against the classes loaded
// before them, and restore() comes last because it accepts only users and classes that the seed
// has named.
BusinessState::BusinessState(const QJsonObject& seed, QObject* parent)
    : QObject(parent), m_signIns(&SignIns::onThisThread()) {
    t_current = this;
    m_signInListener = m_signIns->addListener([this](qint64 userId, SignIns::Ending why) {
        signInEnded(userId, why == SignIns::Ending::Replaced);
    });
    for (const QJsonValue& value : seed.value("accounts").toArray()) {
        const QJsonObject entry = value.toObject();
        Account account;
        account.userId = Id(entry.value("userId"));
        account.account = entry.value("account").toString();
        account.nick = entry.value("nick").toString();
        // Of two accounts with the same name the first is kept. One without a name or with an id
        // of 0 or less could not be logged in to and is skipped.
        if (account.account.isEmpty() || account.userId <= 0 || m_accounts.contains(account.account)) {
            LogWrite(LOG_WARMING, "business: seed account skipped");
            continue;
        }
        m_accounts.insert(account.account, account);
    }
    // Course id 0 marks an ordinary class, where membership follows its lists of teacher and
    // students.
    for (const QJsonValue& value : seed.value("classes").toArray()) loadClass(value.toObject(), 0);
    for (const QJsonValue& value : seed.value("publicCourses").toArray()) {
        const QJsonObject entry = value.toObject();
        PublicCourse course;
        course.id = entry.value("id").toInt();
        course.categoryPid = entry.value("categoryPid").toInt();
        course.categoryId = entry.value("categoryId").toInt();
        course.title = entry.value("title").toString();
        course.period = entry.value("period").toInt();
        course.intro = entry.value("intro").toString();
        course.cover = entry.value("cover").toString();
        course.feeType = entry.value("feeType").toInt();
        course.content = entry.value("content").toString();
        course.createTime = entry.value("createTime").toString();
        if (course.id <= 0) {
            LogWrite(LOG_WARMING, "business: seed public course without id skipped");
            continue;
        }
        for (const QJsonValue& c : entry.value("classes").toArray()) {
            const QJsonObject classEntry = c.toObject();
            const int classId = classEntry.value("classId").toInt();
            // Has to be tested before loading: loadClass() would refuse the id, but the class
            // found under it afterwards would be the other one, and the course would list it as
            // its own.
            if (m_classes.contains(classId)) {
                LogWrite(LOG_WARMING, "business: public course class %d clashes, skipped", classId);
                continue;
            }
            QJsonObject asClass = classEntry;
            // A class without a name of its own shows its number in the course, and one without a
            // course name takes the title: classNum 3 becomes the name "3".
            if (!asClass.contains("name"))
                asClass["name"] = QString::number(classEntry.value("classNum").toInt());
            if (!asClass.contains("course")) asClass["course"] = course.title;
            loadClass(asClass, course.id);
            // loadClass() reports no result, so this is how a refused id, such as 0, is noticed.
            // Both lists below grow together to stay parallel.
            if (!m_classes.contains(classId)) continue;
            course.classIds.append(classId);
            course.classNums.append(classEntry.value("classNum").toInt());
        }
        m_publicCourses.append(course);
    }
    m_minClientVersion = seed.value("minClientVersion").toString();
    restore(DevServiceKept(seed, "business"));
}

// A hash over what kept() writes out. Two equal values are taken to mean that nothing changed;
// handlers can therefore alter a record without having to mark it.
quint64 BusinessState::keptVersion() const {
    // A few operations a class, however many are present: it is asked every second.
    quint64 version = m_sessionChanges * 1000003u + m_signIns->changes();
    for (const ClassRecord& record : m_classes) {
        quint64 present = 0;
        // Added up because a set has no fixed order: the same users must give the same sum however
        // they are walked.
        for (qint64 user : record.present) present += qHash(user);
        quint64 queue = 0;
        // Here the order counts, so each step multiplies: a before b gives 31a + b, b before a
        // gives 31b + a. Unsigned arithmetic wraps, which does no harm in a hash.
        for (const QueueEntry& entry : record.queue) queue = queue * 31 + qHash(entry.studentId);
        for (quint64 part :
             {quint64(record.status), quint64(record.funcStatus), quint64(record.gagStatus),
              quint64(record.rowOfWheat), quint64(qHash(QByteArray::fromStdString(record.rtmpUrl))),
              quint64(qHash(QByteArray::fromStdString(record.flvUrl))),
              quint64(qHash(QByteArray::fromStdString(record.hlsUrl))), present, queue,
              quint64(record.onWheatStudentId)})
            version = version * 1000003u + part;
    }
    return version;
}

// The state as JSON, for restore() to read at the next start. It is built anew only when the
// version differs from that of the copy held.
QJsonObject BusinessState::kept() const {
    const quint64 version = keptVersion();
    if (!m_kept.isEmpty() && version == m_keptVersion) return m_kept;
    QJsonObject sessions;
    // Sessions past their time or without a sign-in are left out. The signature is raw bytes and
    // goes through Base64 to be a JSON key; user ids are written as texts, since a JSON number may
    // lose digits beyond 2^53.
    for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it)
        if (live(*it) && !m_signIns->accountOf(it->userId).isEmpty())
            sessions[QString::fromLatin1(it.key().toBase64())] = QString::number(it->userId);
    QJsonObject classes;
    for (const ClassRecord& record : m_classes) {
        // A class still in its starting state is not written, and restore() leaves such a class as
        // the seed made it. The queue needs no test of its own here: EndOnWheat clears it together
        // with rowOfWheat.
        if (record.status == 0 && record.present.isEmpty() && record.funcStatus == 0 &&
            record.gagStatus == 0 && record.rowOfWheat == 0 && record.rtmpUrl.empty() &&
            record.flvUrl.empty() && record.hlsUrl.empty())
            continue;
        QJsonArray present, queue;
        for (qint64 user : record.present) present.append(QString::number(user));
        for (const QueueEntry& entry : record.queue)
            queue.append(QJsonObject{{"student", QString::number(entry.studentId)},
                                     {"nick", QString::fromStdString(entry.nick)}});
        classes[QString::number(record.classId)] =
            QJsonObject{{"status", record.status},
                        {"present", present},
                        {"funcStatus", record.funcStatus},
                        {"gagStatus", record.gagStatus},
                        {"rowOfWheat", record.rowOfWheat},
                        {"rtmpUrl", QString::fromStdString(record.rtmpUrl)},
                        {"flvUrl", QString::fromStdString(record.flvUrl)},
                        {"hlsUrl", QString::fromStdString(record.hlsUrl)},
                        {"queue", queue},
                        {"onWheat", QString::number(record.onWheatStudentId)}};
    }
    m_kept = QJsonObject{{"sessions", sessions}, {"classes", classes}};
    // Stored with the copy it belongs to; the next call compares against it.
    m_keptVersion = version;
    return m_kept;
}

// Calls for the state to be kept when it has changed since the last call here. The version is
// remembered separately from that in kept(), so building the JSON for another caller does not hide
// a change from this check.
void BusinessState::keepBeforeAnswer() const {
    const quint64 version = keptVersion();
    if (version == m_answeredVersion) return;
    m_answeredVersion = version;
    DevServiceKeepNow();
}

// Lays the kept state over the freshly loaded seed. The seed may have changed in between, so each
// user, role and class is checked against it, and what no longer fits is dropped.
void BusinessState::restore(const QJsonObject& kept) {
    // At least 1, because a goneSince of 0 stands for a session that is not gone and would never
    // run out.
    const qint64 now = std::max<qint64>(1, m_signIns->now());
    const QJsonObject sessions = kept.value("sessions").toObject();
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        const QByteArray signature = QByteArray::fromBase64(it.key().toLatin1());
        const qint64 user = Id(it.value());
        // A user has one session: the first one read is kept.
        if (signature.isEmpty() || !accountById(user) || m_signIns->accountOf(user).isEmpty() ||
            hasSession(user))
            continue;
        Session session;
        session.userId = user;
        // The session has no connection yet. Counting from now gives the client the full
        // kSessionGoneMs to come back and resume it, however long the server was down.
        session.goneSince = now;
        m_sessions.insert(signature, session);
    }
    const QJsonObject classes = kept.value("classes").toObject();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        ClassRecord* record = findClass(it.key().toInt());
        const QJsonObject entry = it.value().toObject();
        if (!record) continue;
        // Numbers are brought back into the range the handlers use: a status other than 1 becomes
        // 0, and the flags are masked as in OnFunctionFlags.
        record->status = entry.value("status").toInt() == 1 ? 1 : 0;
        for (const QJsonValue& user : entry.value("present").toArray())
            if (role(*record, Id(user)) != kRoleNone) record->present.insert(Id(user));
        record->funcStatus = entry.value("funcStatus").toInt() & 3;
        record->gagStatus = entry.value("gagStatus").toInt() != 0 ? 1 : 0;
        record->rowOfWheat = entry.value("rowOfWheat").toInt() != 0 ? 1 : 0;
        record->rtmpUrl = KeptUrl(entry.value("rtmpUrl"), {"rtmp"});
        record->flvUrl = KeptUrl(entry.value("flvUrl"), {"http", "https"});
        record->hlsUrl = KeptUrl(entry.value("hlsUrl"), {"http", "https"});
        // Read in the stored order, so the students keep their places. Whoever is no longer a
        // student of the class is passed over, as are entries beyond kMaxQueue.
        for (const QJsonValue& value : entry.value("queue").toArray()) {
            const QJsonObject queued = value.toObject();
            const qint64 student = Id(queued.value("student"));
            if (record->queue.size() < kMaxQueue && role(*record, student) == kRoleStudent)
                record->queue.append({student, queued.value("nick").toString().toStdString()});
        }
        // Role none covers id 0, so an empty microphone stays empty.
        const qint64 onWheat = Id(entry.value("onWheat"));
        record->onWheatStudentId = role(*record, onWheat) == kRoleStudent ? onWheat : 0;
    }
}

// Adds one class from its seed entry. The first class with an id wins, and a later one is logged
// and skipped. A course id other than 0 opens the class to everyone, as role() shows.
void BusinessState::loadClass(const QJsonObject& entry, int publicCourseId) {
    ClassRecord record;
    record.classId = entry.value("classId").toInt();
    if (record.classId <= 0 || m_classes.contains(record.classId)) {
        LogWrite(LOG_WARMING, "business: seed class %d skipped", record.classId);
        return;
    }
    record.chatRoomId = Id(entry.value("chatRoomId"));
    record.name = entry.value("name").toString();
    record.course = entry.value("course").toString();
    record.icon = entry.value("icon").toString();
    record.briefing = entry.value("briefing").toString();
    record.freeType = entry.value("freeType").toInt();
    // A class without a teacher gets 0 here. It matches nobody, since role() turns away ids of 0
    // or less before it compares.
    record.teacherId = Id(entry.value("teacherId"));
    for (const QJsonValue& student : entry.value("students").toArray()) record.students.append(Id(student));
    record.publicCourseId = publicCourseId;
    m_classes.insert(record.classId, record);
}

// The name must match exactly. The pointer leads into m_accounts and null means that there is no
// such account.
const BusinessState::Account* BusinessState::account(const QString& name) const {
    auto it = m_accounts.constFind(name);
    return it == m_accounts.constEnd() ? nullptr : &it.value();
}

// The accounts are keyed by name, so finding one by id walks them all.
const BusinessState::Account* BusinessState::accountById(qint64 userId) const {
    for (const Account& account : m_accounts)
        if (account.userId == userId) return &account;
    return nullptr;
}

// The pointer leads into m_classes, so that handlers can change the record in place. Classes are
// added while the state is constructed, before a handler can hold such a pointer.
BusinessState::ClassRecord* BusinessState::findClass(int classId) {
    auto it = m_classes.find(classId);
    return it == m_classes.end() ? nullptr : &it.value();
}

const BusinessState::ClassRecord* BusinessState::findClass(int classId) const {
    auto it = m_classes.constFind(classId);
    return it == m_classes.constEnd() ? nullptr : &it.value();
}

// The teacher is tested first, so a user listed as both counts as the teacher. In a class of a
// public course every other valid user is a student, listed or not.
int BusinessState::role(const ClassRecord& record, qint64 userId) const {
    if (userId <= 0) return kRoleNone;
    if (record.teacherId == userId) return kRoleTeacher;
    if (record.students.contains(userId) || record.publicCourseId != 0) return kRoleStudent;
    return kRoleNone;
}

// The entry check of the handlers that act on a class. It returns the record when the connection
// has a session and its user belongs to the class, else null. The user is set in both cases, to 0
// without a session, so a handler can still log who was refused.
BusinessState::ClassRecord* BusinessState::memberClass(const BusinessConnection& connection, int classId,
                                                       qint64* user) {
    *user = sessionUser(connection);
    ClassRecord* record = findClass(classId);
    if (*user == 0 || !record || role(*record, *user) == kRoleNone) return nullptr;
    return record;
}

QList<BusinessState::ClassRecord*> BusinessState::classesOf(qint64 userId) {
    QList<ClassRecord*> out;
    // Classes of public courses are left out: role() makes every user a student there, so they
    // would turn up in everyone's list.
    for (ClassRecord& record : m_classes)
        if (record.publicCourseId == 0 && role(record, userId) != kRoleNone) out.append(&record);
    return out;
}

// The user logged in on this connection, or 0. The signature alone is not enough: after a resume
// the older connection still has the same one, but the session now points to the newer and the
// older gets 0.
qint64 BusinessState::sessionUser(const BusinessConnection& connection) const {
    auto it = m_sessions.constFind(connection.signature());
    if (it == m_sessions.constEnd() || it->connection != &connection || !connection.isOpen()) return 0;
    return it->userId;
}

// True while the connection is open, and for kSessionGoneMs after it closed. A session whose close
// has not been noted yet has goneSince 0 and counts as live too.
bool BusinessState::live(const Session& session) const {
    if (session.connection && session.connection->isOpen()) return true;
    return session.goneSince == 0 || SignIns::onThisThread().now() - session.goneSince < kSessionGoneMs;
}

// Removes the sessions whose time has run out. It runs at a login and at a resume; between them
// such sessions may still be in the map, which is why hasSession(), sessionUsers() and kept() ask
// live() themselves.
void BusinessState::dropGoneSessions() {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (live(*it)) {
            ++it;
            continue;
        }
        RefusalLog::writeFor(logCaller(it->userId), LOG_DEBUG, "business: session ended without a connection",
                             "user %lld", static_cast<long long>(it->userId));
        // erase() returns the next entry, so the iterator is moved on by hand only for sessions
        // that stay.
        it = m_sessions.erase(it);
        ++m_sessionChanges;
    }
}

// Ties a session to a new connection with the same signature, without another login. The expired
// ones are dropped first, so that a client that comes back too late gets false and has to log in.
bool BusinessState::resume(BusinessConnection& connection) {
    dropGoneSessions();
    auto it = m_sessions.find(connection.signature());
    if (it == m_sessions.end()) return false;
    // One line a reconnect: bounded, as a member may reconnect with its session's identifier at will.
    RefusalLog::writeFor(logCaller(it->userId), LOG_DEBUG, "business: session resumed",
                         "connection %d, user %lld", connection.id(), static_cast<long long>(it->userId));
    // Read before it is overwritten. The session is switched over before the old connection is
    // dropped, so when that one closes, connectionClosed() sees it is no longer the session's and
    // does not mark the session as gone.
    QPointer<BusinessConnection> previous = it->connection;
    it->connection = &connection;
    it->goneSince = 0;
    ++m_sessionChanges;
    // Left open, the older connection would get no answers and never learn why.
    if (previous && previous != &connection && previous->isOpen())
        previous->drop(QString("session resumed on connection %1").arg(connection.id()));
    return true;
}

// Starts the session's time without a connection. A connection that has been replaced by a resume
// no longer matches, and its late closing leaves the session alone.
void BusinessState::connectionClosed(const BusinessConnection& connection) {
    auto it = m_sessions.find(connection.signature());
    if (it != m_sessions.end() && it->connection == &connection) {
        it->goneSince = SignIns::onThisThread().now();
        ++m_sessionChanges;
    }
}

bool BusinessState::hasSession(qint64 userId) const {
    for (const Session& session : m_sessions)
        if (session.userId == userId && live(session)) return true;
    return false;
}

// Users with a live session, including those whose connection is gone for the moment.
// onlineCount() is stricter and asks for an open connection.
QSet<qint64> BusinessState::sessionUsers() const {
    QSet<qint64> users;
    for (const Session& session : m_sessions)
        if (live(session)) users.insert(session.userId);
    return users;
}

// Makes this connection the user's one session. Sessions of the same user under other signatures
// are removed, and their connections that are still open are returned; the caller has to tell
// them, as OnLogin does with tellReplaced().
QList<BusinessConnection*> BusinessState::login(BusinessConnection& connection, qint64 userId) {
    dropGoneSessions();
    QList<BusinessConnection*> replaced;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // The same signature is the same client, not a second login.
        if (it->userId != userId || it.key() == connection.signature()) {
            ++it;
            continue;
        }
        // Taken before the erase, which destroys the entry that holds the pointer.
        if (it->connection && it->connection->isOpen()) replaced.append(it->connection.data());
        it = m_sessions.erase(it);
    }
    Session session;
    session.connection = &connection;
    session.userId = userId;
    // Replaces an entry with the same signature, so a repeated login starts with a fresh session,
    // with goneSince at its default.
    m_sessions.insert(connection.signature(), session);
    ++m_sessionChanges;
    return replaced;
}

// Called through the SignIns listener. OnLogin removes the session of a connection that logs out
// before it ends the sign-in, so this finds just the account's other sessions.
void BusinessState::signInEnded(qint64 userId, bool replaced) {
    // Every session of the account now held was made with the token that has just ended.
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->userId != userId) {
            ++it;
            continue;
        }
        // Copied because the erase below destroys the session. The session is gone before the
        // notice is sent, and the QPointer turns null if the connection is deleted meanwhile.
        QPointer<BusinessConnection> connection = it->connection;
        it = m_sessions.erase(it);
        ++m_sessionChanges;
        RefusalLog::writeFor(logCaller(userId), LOG_DEBUG, "business: session ended with its sign-in",
                             "user %lld", static_cast<long long>(userId));
        // Only a sign-in replaced by another brings the notice; after a plain sign-out the
        // sessions end without a word.
        if (replaced && connection && connection->isOpen()) tellReplaced(*connection);
    }
}

// Sends the notice that the account was logged in elsewhere. It does not close the connection or
// touch the session, which the callers have already removed.
void BusinessState::tellReplaced(BusinessConnection& connection) {
    auto* server = qobject_cast<BusinessServer*>(parent());
    if (!server) return;
    LoginOfflineNotifyResponseMsg notice;
    notice.set_notify_offline_msg("您的账号在异地登录");
    server->reply(connection, notice);
}

void BusinessState::logout(const BusinessConnection& connection) {
    auto it = m_sessions.find(connection.signature());
    // Only the connection that holds the session can end it. An older one with the same signature
    // changes nothing.
    if (it != m_sessions.end() && it->connection == &connection) {
        m_sessions.erase(it);
        ++m_sessionChanges;
    }
}

// Counts the users who are present in the class and have an open connection. With 3 present, one
// of them cut off, the answer is 2.
int BusinessState::onlineCount(const ClassRecord& record) const {
    // A class's members each ask about once a heartbeat period; walking every session for each would cost
    // the square of the players.
    const qint64 now = SignIns::onThisThread().now();
    // The subscript creates an empty entry at the first call for a class; its at of 0 marks it as
    // not counted yet.
    OnlineCount& kept = m_onlineCounts[record.classId];
    // The count is reused for less than kOnlineCountMs, and only while no session has changed and
    // the number of present users is the same. A login, logout, resume or closed connection raises
    // m_sessionChanges and so forces a new count at once.
    if (kept.at != 0 && now - kept.at < kOnlineCountMs && kept.sessionChanges == m_sessionChanges &&
        kept.present == record.present.size())
        return kept.count;
    // Collected as a set, so a user is counted once whatever the number of sessions.
    QSet<qint64> online;
    for (const Session& session : m_sessions)
        if (session.connection && session.connection->isOpen() && record.present.contains(session.userId))
            online.insert(session.userId);
    kept = OnlineCount{now, m_sessionChanges, int(record.present.size()), int(online.size())};
    return kept.count;
}
