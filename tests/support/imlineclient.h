#pragma once

// A client of the IM service's line protocol that blocks the test thread while it waits: one JSON object a
// line; requests carry an id, replies answer it, pushes come in between and are kept.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpSocket>

class ImLineClient {
public:
    explicit ImLineClient(quint16 port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }

    void writeLine(const QByteArray& line) {
        m_socket.write(line + "\n");
        m_socket.flush();
    }
    // Sends a request without waiting for its reply.
    void send(const QString& name, const QJsonObject& args) {
        writeLine(QJsonDocument(QJsonObject{{"id", ++m_id}, {"req", name}, {"args", args}})
                      .toJson(QJsonDocument::Compact));
    }
    qint64 lastId() const { return m_id; }
    // The next line from the service (reply or push); empty when none comes.
    QJsonObject next() {
        QElapsedTimer timer;
        timer.start();
        while (!m_socket.canReadLine() && timer.elapsed() < 5000) m_socket.waitForReadyRead(50);
        if (!m_socket.canReadLine()) return QJsonObject();
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }
    // The reply to request `id`; pushes that come first are kept.
    QJsonObject reply(qint64 id) {
        for (QJsonObject line = next(); !line.isEmpty(); line = next()) {
            if (line.contains("push"))
                pushes << line;
            else if (qint64(line.value("id").toDouble()) == id)
                return line;
        }
        return QJsonObject();
    }
    QJsonObject call(const QString& name, const QJsonObject& args = QJsonObject()) {
        send(name, args);
        return reply(m_id);
    }

    QList<QJsonObject> pushes;

protected:
    QTcpSocket m_socket;
    qint64 m_id = 0;
};
