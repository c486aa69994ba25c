#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class QTcpSocket;
class QTimer;

// RTMP's messages as a client writes them: AMF0 values, and a command in chunks of RTMP's default size.
namespace rtmpmessage {
QByteArray AmfString(const QByteArray& text);
QByteArray AmfNumber(double value);
QByteArray AmfObject(const QList<QPair<QByteArray, QByteArray>>& fields);  // of strings
QByteArray Command(const QByteArray& body, quint8 chunkStream = 3, quint32 messageStream = 0);
}  // namespace rtmpmessage

// Asks a media node what a player's connection asks first: the RTMP handshake, then `connect` to
// `application` with `query` as its arguments. A node that takes the connect asks the live service about it
// (on_connect), so a probe whose query arrives there has gone the whole way; this object only does the
// client's side. `done` is called once: whether the node took the TCP connection, and why it fell short
// (empty when it answered the connect).
class RtmpProbe : public QObject {
public:
    using Done = std::function<void(bool connected, const QString& failure)>;

    RtmpProbe(const QString& host, quint16 port, const QString& application, const QString& query,
              int timeoutMs, Done done, QObject* parent = nullptr);
    ~RtmpProbe() override;

    // The connect command as an RTMP client sends it, in chunks of the default size.
    static QByteArray connectMessage(const QString& application, const QString& tcUrl);

private:
    void onReadyRead();
    void finish(const QString& failure);

    QTcpSocket* m_socket;
    QTimer* m_timeout;
    QByteArray m_connect;
    QByteArray m_input;
    bool m_connected = false;
    bool m_handshaken = false;
    Done m_done;
};
