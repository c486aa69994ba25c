#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <list>

#include "nim_chatroom_def.h"

// Receives every signal of nim_zelquor::ChatRoomCallback on the thread it lives on, through blocking
// queued connections as the classroom does, and counts emissions that did not come from the SDK thread.
class ChatRoomRecorder : public QObject {
    Q_OBJECT
public:
    struct Event {
        QString name;
        qint64 room = 0;
        int code = 0;     // error code; notification id
        int number = 0;   // function flag; exit reason; link condition; lesson starter's member type
        bool on = false;  // the signal's bool
        qint64 timetag = 0;
        QStringList texts;  // the signal's texts in order (the sender's account last where given)
        std::list<nim_chatroom::ChatRoomMemberInfo> members;
        nim_chatroom::ChatRoomNotification notification;
        nim_chatroom::ChatRoomInfo info;
        nim_chatroom::ChatRoomMemberInfo me;
    };

    explicit ChatRoomRecorder(QObject* parent = nullptr);

    QStringList names() const;
    int count(const QString& name) const;
    Event last(const QString& name) const;
    const QList<Event>& events() const { return m_events; }
    void clear() { m_events.clear(); }
    // Called for each event as it arrives (the helper program prints them).
    std::function<void(const Event&)> onEvent;

    std::atomic<int> offSdkThread{0};
    int offReceiverThread = 0;

private:
    void add(Event event);
    QList<Event> m_events;
};
