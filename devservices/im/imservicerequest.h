#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include "imservicesession.h"

// One request of a logged-in client, handed to the handler that the request's area registered. The
// handler answers once, now or later; a session that has gone meanwhile is skipped.
class ImServiceRequest {
public:
    ImServiceRequest(ImServiceSession* session, qint64 id, const QString& name, const QJsonObject& args);

    ImServiceSession* session() const { return m_session; }
    QString account() const { return m_session ? m_session->account() : QString(); }
    qint64 id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QJsonObject& args() const { return m_args; }

    void reply(const QJsonObject& data = QJsonObject()) const;
    void fail(int code, const QString& error) const;

private:
    QPointer<ImServiceSession> m_session;
    qint64 m_id;
    QString m_name;
    QJsonObject m_args;
};
