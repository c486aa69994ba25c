#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include "httpendpoint.h"

// The IM service's file store over HTTP on 127.0.0.1: a client uploads a picture by POST to the upload
// address with a one-time token the IM service gave it (header "X-Nos-Token"), and everyone downloads it by
// GET from the URL in the answer. Kept in memory, bounded; bad requests get a 4xx status.
class NosFileServer : public QObject {
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr qint64 kMaxStoredBytes = 256 * 1024 * 1024;
    static constexpr qint64 kTokenLifetimeMs = 5 * 60 * 1000;

    explicit NosFileServer(QObject* parent = nullptr);
    ~NosFileServer() override;

    bool listen(quint16 port, QString* error, const QHostAddress& address);
    quint16 port() const { return m_http.port(); }
    QString uploadUrl() const;
    // Where the stored files are served: the client fetches pictures only from there.
    QString baseUrl() const;
    // A one-time upload token of `accid`; `extension` (letters and digits) ends the file's name.
    QString issueToken(const QString& accid, const QString& extension);

private:
    struct Ticket {
        QString accid;
        QString extension;
        qint64 expires = 0;
    };
    HttpReply handle(const HttpRequest& request);
    HttpReply upload(const QByteArray& token, const QByteArray& body);
    HttpReply download(const QByteArray& name) const;

    HttpEndpoint m_http;
    QHash<QString, Ticket> m_tickets;
    QHash<QByteArray, QByteArray> m_files;  // name -> content
    qint64 m_storedBytes = 0;
};
