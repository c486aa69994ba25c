/*
 * Reads one HTTP request from each admitted connection, hands it to the handler and sends the
 * reply in chunks before closing. Bytes gather in m_pending until onReadyRead finds a whole
 * request; unbuffer then takes it off the books, and a missing entry means that later input is
 * discarded. Replies are counted apart, by holdUnsent and forgetReply. Both sets of totals are
 * kept per caller through m_callerOf, so a socket's entry there must outlive its entries in the
 * others. Deadlines, full budgets and disconnects lead to the same clean-up steps.
 */
#include "httpendpoint.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "log.h"
#include "refusallog.h"

namespace {
constexpr int kMaxHeaderBytes = 16 * 1024;
// Room for a few of the longest requests at once, and for many short ones.
constexpr qint64 kMinBufferedBytes = 16 * 1024 * 1024;

// The refusal log's kind of a door's refused connections, one per door (it bounds each kind's lines by
// the address of its text): a flood refused at one door leaves another's refusals their own lines.
const char* RefusedKind(const char* door) {
    // The statics are shared by all endpoints of the process, whichever thread they run on. A
    // map's nodes stay put when others are added, so a pointer returned earlier remains good.
    static std::mutex lock;
    static std::map<std::string, std::string> kinds;  // kept for the process: the log holds their addresses
    const std::lock_guard<std::mutex> hold(lock);
    std::string& kind = kinds[door];
    if (kind.empty()) kind = std::string("http: connection refused at ") + door;
    return kind.c_str();
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 507:
            return "Insufficient Storage";
        // A status not listed still goes out with its own number, only with this phrase.
        default:
            return "Error";
    }
}
}  // namespace

// The buffer budget is the larger of 16 MiB and four requests of the greatest size. With a body
// limit of 1 MiB four requests come to 4 MiB + 64 KiB, so 16 MiB holds; with 10 MiB it becomes 40
// MiB + 64 KiB.
HttpEndpoint::HttpEndpoint(const char* door, qint64 maxBodyBytes, Handler handler, QObject* parent)
    : QObject(parent),
      m_door(door),
      m_maxBodyBytes(maxBodyBytes),
      m_maxBufferedBytes(std::max(kMinBufferedBytes, 4 * (maxBodyBytes + kMaxHeaderBytes))),
      m_handler(std::move(handler)),
      m_admission(door, RefusedKind(door)) {}

HttpEndpoint::~HttpEndpoint() = default;

bool HttpEndpoint::listen(quint16 port, QString* error, const QHostAddress& address) {
    m_address = address;
    m_server = m_admission.server(this);
    connect(m_server, &QTcpServer::newConnection, this, &HttpEndpoint::onNewConnection);
    if (!ConnectionAdmission::listen(m_server, address, port)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    // Read back from the server because port 0 lets the system choose one. Until listening
    // succeeds it stays 0.
    m_port = m_server->serverPort();
    return true;
}

QString HttpEndpoint::baseUrl() const {
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + m_address.toString() + ']'
                                                                                : m_address.toString();
    return QString("http://%1:%2").arg(host).arg(m_port.load());
}

HttpReply HttpEndpoint::JsonStatus(int status, const char* why) {
    // Qt keeps an object's keys sorted, so 404 with "gone" becomes {"msg":"gone","status":404}.
    return {status, "application/json;charset=UTF-8",
            QJsonDocument(QJsonObject{{"status", status}, {"msg", why}}).toJson(QJsonDocument::Compact)};
}

void HttpEndpoint::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        QByteArray caller;
        // A refused socket gets no entry in the maps and no timer here.
        if (!m_admission.admit(socket, &caller)) continue;
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
        m_pending.insert(socket, {});
        m_callerOf.insert(socket, caller);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // unbuffer and forgetReply look up the caller in m_callerOf, so they run before its
            // entry is removed.
            unbuffer(socket);
            forgetReply(socket);
            m_callerOf.remove(socket);
            m_waiting.remove(socket);
            socket->deleteLater();
        });
        armDeadlines(socket);
    }
}

void HttpEndpoint::armDeadlines(QTcpSocket* socket) {
    // The socket's own timer goes with it. A single-shot timer with the socket as its context would stay
    // registered for its whole wait after the socket went: a node's burst of short notifications would
    // leave the event loop a hundred thousand of them to keep in order.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    // One timer serves both deadlines, with the lambda's own header flag telling which has passed.
    // It fires at 5000 ms, then is started for the remaining 25000, so the request's limit counts
    // from the connect.
    connect(deadline, &QTimer::timeout, this, [this, socket, deadline, header = true]() mutable {
        if (header) {
            header = false;
            deadline->start(kRequestTimeoutMs - kHeaderTimeoutMs);
            auto it = m_pending.constFind(socket);
            // No entry means the request was already taken or refused; the blank line means its
            // header is whole. Either way the second deadline takes over.
            if (it == m_pending.constEnd() || it->contains("\r\n\r\n")) return;
            RefusalLog::write(LOG_NOTE, "http: request header not whole in time",
                              "%s from %s: dropped after %d ms", m_door,
                              socket->peerAddress().toString().toUtf8().constData(), kHeaderTimeoutMs);
            return drop(socket);
        }
        // Past it, only a request whose reply is delayed on purpose is kept: one never finished, or whose
        // reply is never read, is not.
        if (m_waiting.contains(socket)) return deadline->start(kRequestTimeoutMs);
        drop(socket);
    });
    deadline->start(kHeaderTimeoutMs);
}

// Does nothing for a socket without a pending request, so the clean-up paths may call it again. A
// caller whose count reaches zero is erased, which keeps the table to callers that hold bytes.
void HttpEndpoint::unbuffer(QTcpSocket* socket) {
    auto it = m_pending.find(socket);
    if (it == m_pending.end()) return;
    m_buffered -= it->size();
    const auto caller = m_callerBytes.find(m_callerOf.value(socket));
    if (caller != m_callerBytes.end() && (caller.value() -= it->size()) <= 0) m_callerBytes.erase(caller);
    m_pending.erase(it);
}

// abort can emit disconnected at once and run that handler's clean-up inside this call. The
// entries are gone by then, so nothing is subtracted twice.
void HttpEndpoint::drop(QTcpSocket* socket) {
    unbuffer(socket);
    forgetReply(socket);
    m_callerOf.remove(socket);
    m_waiting.remove(socket);
    socket->abort();
    socket->deleteLater();
}

void HttpEndpoint::onReadyRead(QTcpSocket* socket) {
    auto it = m_pending.find(socket);
    if (it == m_pending.end()) {
        socket->readAll();  // answered already
        return;
    }
    const QByteArray read = socket->readAll();
    it.value() += read;
    m_buffered += read.size();
    m_callerBytes[m_callerOf.value(socket)] += read.size();
    // A full budget sheds the largest request of the caller that holds the most, not whoever comes next.
    while (m_buffered > m_maxBufferedBytes) {
        // Hash iterators compare by value, here the bytes held. If one caller has three requests
        // of 4 MiB and another a single one of 6 MiB, the first is chosen with 12 MiB and loses
        // one of its 4 MiB requests. A total over the limit guarantees that the table has an
        // entry.
        const QByteArray most = std::max_element(m_callerBytes.begin(), m_callerBytes.end()).key();
        QTcpSocket* holder = nullptr;
        for (auto request = m_pending.cbegin(); request != m_pending.cend(); ++request)
            if (m_callerOf.value(request.key()) == most &&
                (!holder || request->size() > m_pending.value(holder).size()))
                holder = request.key();
        if (!holder) break;
        RefusalLog::write(LOG_WARMING, "http: request dropped, the door's buffers are full",
                          "%s: %d bytes from %s, whose requests hold %lld in all", m_door,
                          int(m_pending.value(holder).size()),
                          holder->peerAddress().toString().toUtf8().constData(),
                          static_cast<long long>(m_callerBytes.value(most)));
        drop(holder);
        // The request just read can be the one shed; its buffer and its place in the maps are gone
        // then.
        if (holder == socket) return;
    }
    // Looked up afresh, since dropping other requests changes the hash and the earlier iterator
    // may no longer hold.
    QByteArray& buffer = m_pending[socket];
    // Takes the request off the books before answering, which also makes later reads discard their
    // input. The buffer reference is dead afterwards, so each use leaves the function.
    auto fail = [&](int status, const char* why) {
        unbuffer(socket);
        send(socket, JsonStatus(status, why));
    };

    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes) fail(400, "request header too long");
        return;
    }
    // An over-long header can arrive together with its end in one read and so pass the check
    // above.
    if (headerEnd > kMaxHeaderBytes) return fail(400, "request header too long");

    QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    // Exactly three parts are wanted: "GET /a HTTP/1.1" passes, while a doubled space yields an
    // empty fourth part and a 400.
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/') ||
        !requestLine[2].startsWith("HTTP/1."))
        return fail(400, "bad request line");

    HttpRequest request;
    request.peer = socket->peerAddress().toString();
    request.method = requestLine[0];
    // -1 stands for no Content-Length at all, which a POST may not omit; a stated 0 is accepted.
    qint64 contentLength = -1;
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon <= 0) return fail(400, "bad header line");
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            // toLongLong would take "+5" as 5, so the sign is refused separately.
            if (!ok || contentLength < 0 || value.startsWith('+')) return fail(400, "bad Content-Length");
            if (contentLength > m_maxBodyBytes) return fail(413, "request body too long");
        } else if (name == "transfer-encoding") {
            return fail(411, "Transfer-Encoding is not accepted; send a Content-Length");
        }
        request.headers.insert(name, value);
    }
    if (request.method == "POST" && contentLength < 0) return fail(411, "Content-Length required");

    const qint64 bodyLength = std::max<qint64>(contentLength, 0);
    // With the blank line found at 100 and a body of 50, the buffer must reach 154 bytes. Until
    // then each read returns here and the header is parsed anew the next time.
    if (buffer.size() - (headerEnd + 4) < bodyLength) {
        // Because of that repeated parsing, a property on the socket remembers that the interim
        // answer went out; it is sent once.
        if (request.headers.value("expect").toLower() == "100-continue" &&
            !socket->property("kvContinued").toBool()) {
            socket->setProperty("kvContinued", true);
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;  // more to come
    }
    request.body = buffer.mid(headerEnd + 4, static_cast<int>(bodyLength));
    // Done before the handler runs: the budget is free again, and bytes arriving from now on
    // cannot start a second request. Anything past the body goes with the buffer.
    unbuffer(socket);
    const QByteArray target = requestLine[1];
    const int question = target.indexOf('?');
    // "/a/b?x=1" gives the path "/a/b" and the query "x=1"; without a question mark the query is
    // empty.
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    HttpReply reply = m_handler(request);
    if (reply.delayMs <= 0) return send(socket, std::move(reply));
    // The client may leave during the wait; the guarded pointer turns null once its socket is
    // deleted, and the reply is then discarded.
    QPointer<QTcpSocket> client(socket);
    m_waiting.insert(socket);
    auto later = [this, client, reply] {
        if (!client) return;
        m_waiting.remove(client);
        send(client, reply);
    };
    if (m_timer)
        m_timer(reply.delayMs, later);
    else
        QTimer::singleShot(reply.delayMs, this, later);
}

void HttpEndpoint::send(QTcpSocket* socket, HttpReply reply) {
    // The filter sees the reply before anything is written, so it can still change the status,
    // type and body that the head is built from.
    if (m_filter && !m_filter(reply)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " +
                            ReasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType +
                            "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                            "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    m_replying.append(socket);
    // The body goes as the client takes it, a chunk at a time once the kernel took the last: a client that
    // reads none of a large reply leaves its connection a chunk of it to hold, not the whole, until it is
    // dropped as the oldest past a bound or at the request's time-out.
    const QByteArray body = reply.body;
    const bool stored = reply.stored;
    // The lambda is copied into the signal's connection and also called directly below. Shared
    // pointers let both copies see the same progress and the same connection.
    auto sent = std::make_shared<int>(0);
    auto next = std::make_shared<QMetaObject::Connection>();
    auto more = [this, socket, body, stored, sent, next] {
        // Tops the socket's buffer up to 16384 bytes, the head included: after a head of 300 bytes
        // the first chunk of a long body is 16084.
        while (socket->bytesToWrite() < kReplyChunkBytes && *sent < body.size()) {
            const int chunk =
                int(std::min<qint64>(kReplyChunkBytes - socket->bytesToWrite(), body.size() - *sent));
            socket->write(body.constData() + *sent, chunk);
            *sent += chunk;
        }
        // For that reply with a body of 40960 bytes, the count is 16384 + 24876 = 41260, or only
        // 16384 if the body is stored.
        holdUnsent(socket, socket->bytesToWrite() + (stored ? 0 : body.size() - *sent));
        if (*sent < body.size()) return;
        // bytesWritten goes on firing while the buffer empties, so it is cut off first.
        // disconnectFromHost then closes once the buffered bytes are written.
        QObject::disconnect(*next);
        socket->disconnectFromHost();
    };
    *next = connect(socket, &QTcpSocket::bytesWritten, this, more);
    // The first chunk goes out with the head. The connection is already kept in next, so a short
    // reply that ends within this call can still be disconnected.
    more();
}

// Works by difference: a reply that held 41260 bytes and now holds 30000 lowers the caller's and
// the door's totals by 11260. A first call starts from a held count of zero.
void HttpEndpoint::holdUnsent(QTcpSocket* socket, qint64 bytes) {
    const QByteArray caller = m_callerOf.value(socket);
    qint64& held = m_unsentOf[socket];
    m_unsent += bytes - held;
    m_callerUnsent[caller] += bytes - held;
    held = bytes;
    // The oldest reply of `of` other than this one; null when it has none.
    auto oldest = [this, socket](const QByteArray& of) -> QTcpSocket* {
        for (QTcpSocket* replying : qAsConst(m_replying))
            if (replying != socket && m_callerOf.value(replying) == of) return replying;
        return nullptr;
    };
    // Each pass removes one reply, so the loop ends. The caller's own bound is tested first and
    // the door's only once that is met; the door's takes from whoever holds the most.
    for (;;) {
        QByteArray over = caller;
        if (m_callerUnsent.value(caller) <= kCallerUnsentBytes) {
            if (m_unsent <= kDoorUnsentBytes) return;
            over = std::max_element(m_callerUnsent.begin(), m_callerUnsent.end()).key();
        }
        QTcpSocket* const victim = oldest(over);
        // With no other reply to give up, the bound yields: a lone 5 MiB reply passes the caller's
        // 2 MiB and is still sent.
        if (!victim) return;
        RefusalLog::write(LOG_NOTE, "http: reply dropped, its caller leaves too much unread",
                          "%s: to %s, whose replies hold %lld bytes unsent (the door's %lld)", m_door,
                          victim->peerAddress().toString().toUtf8().constData(),
                          static_cast<long long>(m_callerUnsent.value(over)),
                          static_cast<long long>(m_unsent));
        drop(victim);
    }
}

// A socket with no reply under way has no entry and is left alone, so drop can call this for a
// request still being read.
void HttpEndpoint::forgetReply(QTcpSocket* socket) {
    const auto it = m_unsentOf.find(socket);
    if (it == m_unsentOf.end()) return;
    m_replying.removeOne(socket);
    m_unsent -= it.value();
    const auto caller = m_callerUnsent.find(m_callerOf.value(socket));
    if (caller != m_callerUnsent.end() && (caller.value() -= it.value()) <= 0) m_callerUnsent.erase(caller);
    m_unsentOf.erase(it);
}
