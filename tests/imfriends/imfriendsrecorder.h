#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <list>
#include <string>

#include "nim_friend_def.h"
#include "nim_msglog_def.h"
#include "nim_session_def.h"
#include "nim_sysmsg_def.h"
#include "nim_talk_def.h"
#include "nim_team_def.h"
#include "nim_user_def.h"

// Receives every signal of the friend, session, system-message, talk, history and team callback objects
// (and the login and card signals they lead to) on the thread it lives on, through blocking queued
// connections as the windows do. Counts emissions that did not come from the SDK thread.
class ImFriendsRecorder : public QObject {
    Q_OBJECT
public:
    struct Event {
        QString name;
        int code = 0;
        std::string id;
        std::list<std::string> accids;
        std::list<nim::UserNameCard> cards;
        nim::FriendProfile profile;
        std::list<nim::SessionData> sessions;
        nim::SessionData session;
        std::list<nim::SysMessage> sysmsgs;
        nim::SysMessage sysmsg;
        nim::IMMessage msg;
        nim::SendMessageArc ack;
        nim::QueryMsglogResult history;
        bool online = false;
        nim::TeamEvent team;
    };

    explicit ImFriendsRecorder(QObject* parent = nullptr);

    QStringList names() const;
    int count(const QString& name) const;
    Event last(const QString& name) const;
    QList<Event> all(const QString& name) const;
    void clear() { m_events.clear(); }

    // Emissions seen on a thread other than the SDK thread (must stay 0).
    std::atomic<int> offSdkThread{0};
    // Slots that ran on another thread than this object's (must stay 0).
    int offReceiverThread = 0;

private:
    void add(const Event& event);
    QList<Event> m_events;
};
