#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <list>
#include <string>

#include "nim_client_def.h"
#include "nim_user_def.h"

// Receives every signal of LoginCallback and UserCallback on the thread it lives on, through blocking
// queued connections as the windows do, and counts emissions that did not come from the SDK thread.
class ImRecorder : public QObject {
    Q_OBJECT
public:
    struct Event {
        QString name;
        int code = 0;
        std::list<nim::UserNameCard> cards;
        nim::KickoutRes kickout;
        nim::SpecialRelationshipChangeEvent relationship;
    };

    explicit ImRecorder(QObject* parent = nullptr);

    QStringList names() const;
    int count(const QString& name) const;
    Event last(const QString& name) const;
    void clear() { m_events.clear(); }

    // Emissions seen on a thread other than the SDK thread (must stay 0).
    std::atomic<int> offSdkThread{0};
    // Slots that ran on another thread than this object's (must stay 0).
    int offReceiverThread = 0;

private:
    void add(Event event);
    QList<Event> m_events;
};
