/*
 * Accepts loopback connections, gathers a socket's bytes until the request headers are complete,
 * and replies by path. accept() connects a socket to read(), which counts the request and either
 * calls answer() or parks the socket in m_waiting when its path is held; release() answers the
 * parked ones. Bodies are looked up when answering, so one set while a request waits is still
 * sent.
 */
#include "pictureserver.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTcpSocket>

QByteArray PictureServer::png(const QColor& color, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

PictureServer::PictureServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &PictureServer::accept);
}

QString PictureServer::url(const QString& path) const {
    return QString("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void PictureServer::setBody(const QString& path, const QByteArray& body, const QByteArray& contentType) {
    m_bodies[path] = body;
    m_types[path] = contentType;
}

// The hold is lifted first, so later requests for the path are answered at once.
void PictureServer::release(const QString& path) {
    m_held.remove(path);
    for (QTcpSocket* socket : m_waiting.values(path)) answer(socket, path);
    m_waiting.remove(path);
}

int PictureServer::requests() const {
    int total = 0;
    for (int n : m_requests) total += n;
    return total;
}

void PictureServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void PictureServer::read(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    // "GET /a.png HTTP/1.1" gives "/a.png", copied out before the next line removes the entry that
    // `buffer` refers to.
    const QString path = QString::fromLatin1(buffer.split(' ').value(1));
    m_buffers.remove(socket);
    ++m_requests[path];
    if (m_held.contains(path))
        m_waiting.insert(path, socket);
    else
        answer(socket, path);
}

void PictureServer::answer(QTcpSocket* socket, const QString& path) {
    if (m_bodies.contains(path)) {
        const QByteArray& body = m_bodies[path];
        const QByteArray length = m_unsized.contains(path)
                                      ? QByteArray()
                                      : "\r\nContent-Length: " + QByteArray::number(body.size());
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + m_types[path] + "\r\nConnection: close" + length +
                      "\r\n\r\n" + body);
    } else {
        socket->write("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }
    // Closes once the written bytes have gone out, which also marks the end of an unsized body.
    socket->disconnectFromHost();
}
