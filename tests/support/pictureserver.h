#pragma once

#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>

class QColor;
class QSize;
class QTcpSocket;

// A loopback HTTP server for download tests: serves set bodies by path, 404 otherwise; held paths answer
// only on release, so a test can order replies.
class PictureServer : public QObject {
    Q_OBJECT
public:
    PictureServer();
    // A PNG picture of one colour, to serve.
    static QByteArray png(const QColor& color, const QSize& size);

    QString url(const QString& path) const;
    void setBody(const QString& path, const QByteArray& body, const QByteArray& contentType = "image/png");
    // The body goes out without its length, ended by closing the connection.
    void sendUnsized(const QString& path) { m_unsized.insert(path); }
    void hold(const QString& path) { m_held.insert(path); }
    void release(const QString& path);
    int requests(const QString& path) const { return m_requests.value(path); }
    int requests() const;
    int waiting(const QString& path) const { return m_waiting.count(path); }

private:
    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QString& path);

    QTcpServer m_server;
    QHash<QString, QByteArray> m_bodies;
    QHash<QString, QByteArray> m_types;
    QHash<QString, int> m_requests;
    QSet<QString> m_held;
    QSet<QString> m_unsized;
    QMultiHash<QString, QTcpSocket*> m_waiting;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
