#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <list>

#include "userself.h"

// Stands for the windows: takes every UserSelf signal on the thread it lives in and writes it down as
// one line of text, keeping the last records for closer checks.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    // Direct for handlers called on the test's thread; BlockingQueued as the windows connect.
    SessionEvents(UserSelf* session, Qt::ConnectionType type);
    ~SessionEvents() override;

    QStringList events;
    QList<zq_mainform::ClassItemInfo> classes;
    QList<zq_mainform::ClassHeartBeatInfo> beats;
    ClassInfo classInfo;
    std::list<nim_chatroom::ChatRoomMemberInfo> members;
    // A queued slot that ran on another thread than this object's.
    std::atomic<bool> wrongThread{false};

    QString last() const { return events.isEmpty() ? QString() : events.last(); }
    void clear();

private:
    void Note(const QString& event);
    QList<QMetaObject::Connection> m_connections;
};
