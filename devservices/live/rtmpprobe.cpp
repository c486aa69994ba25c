/*
 * Builds RTMP client messages as raw bytes and uses them to test whether a node completes a
 * handshake and answers a connect. The connect is prepared before the socket opens, then sent
 * together with C2 once the node's whole handshake has arrived; the first byte after that counts
 * as success. The timer, the socket errors and the reads all end in one finishing step, which lets
 * only the first outcome through to the callback.
 */
#include "rtmpprobe.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace {
const int kHandshakeBytes = 1536;
const int kChunkSize = 128;  // RTMP's default until a peer sets another

// The length goes in front as two big-endian bytes, so 300 bytes of text begin with 0x01 0x2C;
// text must stay under 65,536 bytes for the prefix to hold its size.
QByteArray Sized(const QByteArray& text) {
    return QByteArray(1, char(text.size() >> 8)) + char(text.size()) + text;
}
}  // namespace

namespace rtmpmessage {
QByteArray AmfString(const QByteArray& text) { return '\x02' + Sized(text); }

QByteArray AmfNumber(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    char bytes[8];
    qToBigEndian(bits, bytes);
    return '\0' + QByteArray(bytes, 8);
}

QByteArray AmfObject(const QList<QPair<QByteArray, QByteArray>>& fields) {
    QByteArray out(1, '\x03');
    for (const auto& field : fields) out += Sized(field.first) + AmfString(field.second);
    // An empty name (two zero bytes) and 0x09 end the object. The explicit length keeps the zeros,
    // at which a plain C string would stop.
    return out + QByteArray("\x00\x00\x09", 3);
}

// The chunk stream shares its byte with the two-bit header type, so it must be 2 to 63. A 300-byte
// body becomes a 12-byte header, then 128, 128 and 44 bytes with one byte before each of the last
// two: 314 in all.
QByteArray Command(const QByteArray& body, quint8 chunkStream, quint32 messageStream) {
    // A whole header first, then continuation chunks with a one-byte header; the message stream's id is
    // little-endian, as RTMP has it.
    QByteArray message;
    message += char(chunkStream);
    message += QByteArray(3, '\0');  // timestamp
    // The length counts the body alone, without the continuation bytes added below.
    message += char((body.size() >> 16) & 0xff);
    message += char((body.size() >> 8) & 0xff);
    message += char(body.size() & 0xff);
    message += char(0x14);  // AMF0 command
    char id[4];
    qToLittleEndian(messageStream, id);
    message.append(id, 4);
    for (int at = 0; at < body.size(); at += kChunkSize) {
        if (at > 0) message += char(0xc0 | chunkStream);
        message += body.mid(at, kChunkSize);
    }
    return message;
}
}  // namespace rtmpmessage

QByteArray RtmpProbe::connectMessage(const QString& application, const QString& tcUrl) {
    using namespace rtmpmessage;
    return Command(AmfString("connect") + AmfNumber(1) +
                   AmfObject({{"app", application.toUtf8()},
                              {"flashVer", "kelvora-probe"},
                              {"tcUrl", tcUrl.toUtf8()},
                              {"type", "nonprivate"}}));
}

RtmpProbe::RtmpProbe(const QString& host, quint16 port, const QString& application, const QString& query,
                     int timeoutMs, Done done, QObject* parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_timeout(new QTimer(this)), m_done(std::move(done)) {
    // An IPv6 address needs brackets, or its colons would run into the port's.
    const QString hostPart = host.contains(':') ? '[' + host + ']' : host;
    const QString app = application + '?' + query;
    m_connect = connectMessage(app, QString("rtmp://%1:%2/%3").arg(hostPart).arg(port).arg(app));
    m_timeout->setSingleShot(true);
    // One timer spans the TCP connect, the handshake and the answer; it is not restarted between
    // them.
    connect(m_timeout, &QTimer::timeout, this, [this] {
        finish(m_handshaken ? "it did not answer an RTMP connect" : "it did not finish an RTMP handshake");
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_connected = true;
        // C0 and C1: version 3, time, zero, random bytes; the plain handshake.
        QByteArray hello(1 + kHandshakeBytes, '\0');
        hello[0] = 3;
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(hello.data() + 1 + 8),
                                              (kHandshakeBytes - 8) / 4);
        m_socket->write(hello);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &RtmpProbe::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            finish(m_handshaken
                       ? "it dropped the RTMP connect: its notification did not reach the live service "
                         "or was refused"
                       : "it closed the connection in the RTMP handshake");
        else
            finish(m_socket->errorString());
    });
    m_timeout->start(timeoutMs);
    m_socket->connectToHost(host, port);
}

// A probe destroyed before it finishes never calls its callback.
RtmpProbe::~RtmpProbe() { m_socket->disconnect(this); }

void RtmpProbe::onReadyRead() {
    m_input += m_socket->readAll();
    if (m_handshaken) {
        // Any answer to the connect ends the probe's part; whether the node asked the live service is
        // known there.
        finish(QString());
        return;
    }
    // S0, S1 and S2 make 3,073 bytes; until they are all here the input just accumulates, and a
    // short answer is left to the timeout or to the peer closing.
    if (m_input.size() < 1 + 2 * kHandshakeBytes) return;
    if (m_input.at(0) != char(3)) return finish("it did not speak RTMP");
    // C2 echoes S1.
    m_socket->write(m_input.mid(1, kHandshakeBytes) + m_connect);
    m_input = m_input.mid(1 + 2 * kHandshakeBytes);
    m_handshaken = true;
    // Bytes that came in the same read as S2 already are the answer, and no further readyRead need
    // follow for them.
    if (!m_input.isEmpty()) finish(QString());
}

void RtmpProbe::finish(const QString& failure) {
    if (!m_done) return;
    m_timeout->stop();
    // Disconnected before the abort, whose own signals would otherwise come back into this object.
    m_socket->disconnect(this);
    m_socket->abort();
    // Moved to a local and cleared before the call, so that a second finish returns at its first
    // line and the function outlives the member if the callback destroys the probe.
    const Done done = std::move(m_done);
    m_done = nullptr;
    done(m_connected, failure);
}
