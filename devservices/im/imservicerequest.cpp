/*
 * Sends a handler's result to its client under the request's id, or drops it when the QPointer
 * shows that the session is gone.
 */
#include "imservicerequest.h"

ImServiceRequest::ImServiceRequest(ImServiceSession* session, qint64 id, const QString& name,
                                   const QJsonObject& args)
    : m_session(session), m_id(id), m_name(name), m_args(args) {}

void ImServiceRequest::reply(const QJsonObject& data) const {
    if (m_session) m_session->reply(m_id, 200, data);
}

void ImServiceRequest::fail(int code, const QString& error) const {
    if (m_session) m_session->reply(m_id, code, QJsonObject(), error);
}
