#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "imservicearea.h"

// System messages of the IM service, kept per receiving account (friend requests and their answers,
// friend removals): stored, pushed ("sysmsg_receive" {msg}) to a receiver who is online, queried page by
// page, marked read, given a status by their receiver, deleted all at once.
//   "sysmsg_query" {limit, last_time}   -> {unread, msgs: newest first, older than last_time unless 0}
//   "sysmsg_read_all"                   -> {unread: 0}
//   "sysmsg_set_status" {msg_id, status}-> {msg_id, unread}; 404 for a message the caller did not receive
//   "sysmsg_delete_all"                 -> {unread: 0}
class ImSysMsgArea : public ImServiceArea {
public:
    static constexpr int kMaxPerAccount = 1000;
    static constexpr int kPageSize = 100;

    using ImServiceArea::ImServiceArea;

    void addRequests(QHash<QString, Handler>& handlers) override;

    // Stores a message for `to` and pushes it when `to` is online.
    void add(const QString& to, int type, const QString& from, const QString& text,
             const QJsonObject& attach);

private:
    struct Message {
        qint64 id = 0;
        qint64 time = 0;
        int type = 0;
        QString from;
        QString to;
        QString text;
        QString attach;
        int status = 0;
        bool read = false;
    };

    static QJsonObject toJson(const Message& msg);
    int unread(const QString& owner) const;
    void query(const ImServiceRequest& request);
    void readAll(const ImServiceRequest& request);
    void setStatus(const ImServiceRequest& request);
    void deleteAll(const ImServiceRequest& request);

    QHash<QString, QList<Message>> m_messages;  // per receiver, oldest first
    qint64 m_nextId = 1;
    qint64 m_lastTime = 0;
};
