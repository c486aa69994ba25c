#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QTcpSocket>

#include <functional>

#include "livemediaurl.h"
#include "signedin.h"

// One raw connection to the live service, as the stand-in SDK of another process would hold it.
class LiveLinePeer {
public:
    explicit LiveLinePeer(int port) {
        m_socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        m_socket.waitForConnected(5000);
    }
    void sendRaw(const QByteArray& line) {
        m_socket.write(line + '\n');
        m_socket.flush();
    }
    // Sends a request and returns its reply (pushes that come first are kept).
    QJsonObject request(QJsonObject message) {
        message["seq"] = ++m_seq;
        sendRaw(QJsonDocument(message).toJson(QJsonDocument::Compact));
        return waitFor(
            [&](const QJsonObject& m) { return m.value("op") == "reply" && m.value("seq") == m_seq; });
    }
    int code(QJsonObject message) { return request(std::move(message)).value("code").toInt(-1); }
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // Lines an event loop has read in already are taken first: waitForReadyRead waits for new ones.
            while (m_socket.canReadLine())
                m_received << QJsonDocument::fromJson(m_socket.readLine()).object();
            for (int i = 0; i < m_received.size(); ++i)
                if (match(m_received[i])) return m_received.takeAt(i);
            if (timer.elapsed() > timeoutMs ||
                (!m_socket.waitForReadyRead(100) && m_socket.state() != QAbstractSocket::ConnectedState))
                return {};
        }
    }
    QJsonObject push(const QString& op) {
        return waitFor([&](const QJsonObject& m) { return m.value("op") == op; });
    }
    bool hello(const QMap<QString, QString>& ini) {
        return code({{"op", "hello"},
                     {"appId", ini["LiveAppId"].toDouble()},
                     {"appSign", ini["LiveAppSign"]}}) == 0;
    }
    // With the token of the user's sign-in in this process unless another is given; the on-mic sound
    // player's identity with the ticket the seed's teacher (10001) would hand it for the channel.
    int login(const QString& user, const QString& channel, const QString& token = QString()) {
        QString proof = token;
        if (proof.isNull() && user == kOnMicPlayer)
            proof = QString::fromStdString(
                livemedia::OnMicTicket(SignedInToken("10001").toStdString(), channel.toStdString()));
        else if (proof.isNull())
            proof = SignedInToken(user);
        QJsonObject reply = request({{"op", "login"},
                                     {"userId", user},
                                     {"userName", user},
                                     {"channel", channel},
                                     {"token", proof}});
        mediaKey = reply.value("mediaKey").toString();
        return reply.value("code").toInt(-1);
    }
    static constexpr const char* kOnMicPlayer = "11111111111111111";
    QString mediaKey;  // of the last login
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    int m_seq = 0;
    QList<QJsonObject> m_received;
};
