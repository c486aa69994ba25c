#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "imservicearea.h"

// One-to-one messages of the IM service.
//   "talk_send" {msg}: the message as the client builds it ("to_type" 0, "to_accid", "client_msg_id",
//       "msg_type" 0 text with "msg_body" or 1 picture with "msg_attach" (a JSON object's text), and the
//       settings "server_ext", "need_offline", "history_save"). The service stamps "time",
//       "server_msg_id", "from_id" and "from_nick" (the name on the sender's card now), answers {time, server_msg_id}, pushes
//       "talk_receive" {msg} to the receiver, or holds the message for an offline receiver and pushes
//       the held ones as "talk_receive_msgs" {msgs} at its next login. Both sides' sessions follow.
// Every delivered message carries "talk_id", the other account of the conversation as its reader sees it.
class ImTalkArea : public ImServiceArea {
public:
    static constexpr int kMaxText = 5000;
    static constexpr int kMaxAttach = 8192;
    static constexpr int kMaxServerExt = 4096;
    static constexpr int kMaxHistory = 5000;  // per pair, the oldest go first
    static constexpr int kMaxHeld = 1000;     // per offline receiver
    // What the history of one pair, and what is held for one receiver, may take at most besides.
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    using ImServiceArea::ImServiceArea;

    bool start(const QJsonObject& seed, QString* error) override;
    void addRequests(QHash<QString, Handler>& handlers) override;
    void loggedIn(ImServiceSession& session) override;

    // What `a` and `b` exchanged, oldest first.
    QList<QJsonObject> history(const QString& a, const QString& b) const;

private:
    static QString pairKey(const QString& a, const QString& b);
    void send(const ImServiceRequest& request);
    QString senderNick(const QString& accid) const;

    QHash<QString, QString> m_nicks;
    struct Kept {
        QList<QJsonObject> messages;  // oldest first
        qint64 bytes = 0;             // about what they hold
        // Adds one; the oldest go while more than `count` or kMaxBytes are kept.
        void add(const QJsonObject& message, int count);
    };
    QHash<QString, Kept> m_history;  // pairKey -> messages
    QHash<QString, Kept> m_held;     // receiver -> messages
    qint64 m_lastTime = 0;
    qint64 m_nextServerId = 1;
};
