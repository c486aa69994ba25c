#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include "imservicearea.h"

// Recent sessions of the IM service: per account, one session per other account with the last message
// and the count of unread incoming messages. Every change is pushed to the owner:
//   push "session_changed" {session, total_unread}
//   "session_query_all"              -> {total_unread, sessions: newest message first}
//   "session_delete" {type: 0, id}   -> {total_unread} (also when there was no such session)
class ImSessionsArea : public ImServiceArea {
public:
    using ImServiceArea::ImServiceArea;

    void addRequests(QHash<QString, Handler>& handlers) override;

    // A message between `owner` and `peer` (`incoming`: `peer` sent it) as the service stores it.
    void noteMessage(const QString& owner, const QString& peer, const QJsonObject& msg, bool incoming);

private:
    int totalUnread(const QString& owner) const;
    void queryAll(const ImServiceRequest& request);
    void remove(const ImServiceRequest& request);

    QHash<QString, QHash<QString, QJsonObject>> m_sessions;  // owner -> peer -> session
};
