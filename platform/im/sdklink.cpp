/*
 * Runs a request and reply link and matches replies to requests by id. Send() stores the handler
 * in m_pending; a reply, a timeout or the end of the link takes it out before running it, so it
 * runs at most once. Socket bytes collect in m_buffer, OnReadyRead() splits them at newlines, and
 * HandleLine() passes each line to the push handler or to Answer(). In scripted mode queued calls
 * replace the socket. There are no locks, so all calls must come on the link's own thread.
 */
#include "sdklink.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

#include "log.h"
#include "sdktestcontrol.h"

SdkLink::SdkLink(QObject* parent) : QObject(parent) {}

// The thread is ending: nobody is left to hear about pending requests.
SdkLink::~SdkLink() = default;

void SdkLink::Open(const QString& host, quint16 port, std::function<void(bool ok)> done) {
    // Discards the previous socket and its unfinished open callback, so of two Open() calls in a
    // row only the second reports.
    Close();
    m_openDone = std::move(done);
    // Must be read after Close(), which raises it. From 0, a first Open() stores 1 and a second
    // stores 2; the first queued call then finds 1 against 2 and does nothing.
    const quint64 generation = m_generation;
    if (SdkTestControl::Instance().scripted) {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation) FinishOpen(true);
            },
            Qt::QueuedConnection);
        return;
    }
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] { FinishOpen(true); });
    connect(m_socket, &QTcpSocket::readyRead, this, &SdkLink::OnReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &SdkLink::OnSocketGone);
    // One failure can raise both this signal and disconnected. The first releases the socket,
    // which also cuts these connections, so it is handled once.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { OnSocketGone(); });
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        // The socket goes first, so a late connected signal cannot report success after the
        // failure.
        ReleaseSocket();
        FinishOpen(false);
    });
    // Started before connecting, so an immediate failure finds a timer to cancel.
    m_connectTimer->start(kConnectTimeoutMs);
    m_socket->connectToHost(host, port);
}

void SdkLink::FinishOpen(bool ok) {
    if (m_connectTimer) {
        m_connectTimer->deleteLater();
        m_connectTimer = nullptr;
    }
    m_open = ok;
    // Moved out before the call because the callback may call Open() or Close(), which overwrite
    // m_openDone.
    auto done = std::move(m_openDone);
    m_openDone = nullptr;
    if (done) done(ok);
}

void SdkLink::Close() {
    ++m_generation;
    m_openDone = nullptr;
    if (m_connectTimer) {
        m_connectTimer->deleteLater();
        m_connectTimer = nullptr;
    }
    ReleaseSocket();
    m_open = false;
    FailPending();
}

// The open state is read before Close() clears it, so a link that never opened gives no notice.
// The notice runs directly, while the 415 answers are only queued by Close() and follow later.
void SdkLink::Drop() {
    const bool wasOpen = m_open;
    Close();
    if (wasOpen && m_droppedHandler) m_droppedHandler();
}

void SdkLink::ReleaseSocket() {
    if (!m_socket) return;
    // Disconnected before abort(), whose disconnected signal would otherwise re-enter
    // OnSocketGone(). Deletion is deferred because this can run inside one of the socket's own
    // signals.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
    // Half a line from this link must not be joined to the first line of the next.
    m_buffer.clear();
    m_discarding = false;
}

void SdkLink::FailPending() {
    if (m_pending.empty()) return;
    // The map is emptied now, so requests sent before the queued call runs are not failed with the
    // old ones.
    auto pending = std::move(m_pending);
    m_pending.clear();
    // Later, not from inside Close(): the handlers may start new work on this link.
    QMetaObject::invokeMethod(
        this,
        [pending = std::move(pending)] {
            for (const auto& entry : pending) entry.second(415, QJsonObject());
        },
        Qt::QueuedConnection);
}

void SdkLink::OnSocketGone() {
    if (!m_socket) return;
    if (!m_open) {
        // Refused or unreachable while connecting.
        ReleaseSocket();
        if (m_openDone) FinishOpen(false);
        return;
    }
    // Lines that arrived with the close are still handled.
    OnReadyRead();
    // A handler of one of those last lines may have closed the link already.
    if (!m_socket) return;
    Drop();
}

void SdkLink::Send(const std::string& name, const QJsonObject& args, ReplyHandler handler) {
    if (SdkTestControl::Instance().scripted) SdkTestControl::Instance().Record(name, args);
    // Ids are not restarted with a new link, so a timeout left over from an old link cannot hit a
    // newer request.
    const qint64 id = m_nextId++;
    m_pending.emplace(id, std::move(handler));
    // While the link is closed the map holds just this entry, so only this request fails, and it
    // does so later rather than inside Send().
    if (!m_open) {
        FailPending();
        return;
    }
    if (SdkTestControl::Instance().scripted) {
        const SdkTestControl::Reply reply = SdkTestControl::Instance().ReplyFor(name);
        QMetaObject::invokeMethod(
            this, [this, id, reply] { Answer(id, reply.code, reply.data); }, Qt::QueuedConnection);
        return;
    }
    QJsonObject request{{"id", id}, {"req", QString::fromStdString(name)}, {"args", args}};
    // Compact JSON escapes newlines inside strings, so the one added here is the only one in the
    // request.
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // The timer is not cancelled by a reply; it then finds no entry in Answer() and does nothing.
    QTimer::singleShot(kReplyTimeoutMs, this, [this, id] { Answer(id, 408, QJsonObject()); });
}

void SdkLink::Answer(qint64 id, int code, const QJsonObject& data) {
    auto it = m_pending.find(id);
    if (it == m_pending.end()) return;  // answered, timed out or failed already
    ReplyHandler handler = std::move(it->second);
    // Erased before the call, so the handler may send again or close the link.
    m_pending.erase(it);
    handler(code, data);
}

void SdkLink::OnReadyRead() {
    while (m_socket) {
        const QByteArray chunk = m_socket->readAll();
        if (chunk.isEmpty()) break;
        m_buffer.append(chunk);
        int start = 0;
        // With "ab\ncd" in the buffer, the newline is at 2, "ab" is handled, start becomes 3 and
        // "cd" stays for the next chunk. The socket is tested on each pass because a handler may
        // close the link, which clears the buffer.
        for (int end; m_socket && (end = m_buffer.indexOf('\n', start)) >= 0; start = end + 1) {
            if (m_discarding) {
                // This newline ends the over-long line, so the text before it is only that line's
                // tail and is skipped.
                m_discarding = false;
                continue;
            }
            HandleLine(m_buffer.mid(start, end - start));
        }
        if (!m_socket) return;  // a line ended the link
        m_buffer.remove(0, start);
        // Complete lines are already removed here, so the limit counts only the unfinished rest.
        if (m_buffer.size() > kMaxLineBytes) {
            LogWrite(LOG_WARMING, "IM SDK: dropped an over-long line from the IM service");
            m_buffer.clear();
            m_discarding = true;
        }
    }
}

void SdkLink::HandleLine(const QByteArray& line) {
    if (line.trimmed().isEmpty()) return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (!doc.isObject()) {
        LogWrite(LOG_WARMING, "IM SDK: dropped a malformed line from the IM service (%s)",
                 error.errorString().toUtf8().constData());
        return;
    }
    const QJsonObject object = doc.object();
    // Tested before the id, so a line with both is treated as a push.
    if (object.value("push").isString()) {
        if (m_pushHandler)
            m_pushHandler(object.value("push").toString().toStdString(), object.value("data").toObject());
        return;
    }
    const QJsonValue id = object.value("id");
    // JSON numbers are doubles; 9e15 lies below 2^53, so whole ids up to it convert exactly.
    if (!id.isDouble() || id.toDouble() < 1 || id.toDouble() > 9e15) {
        LogWrite(LOG_WARMING, "IM SDK: IM service line without id or push dropped: %s",
                 object.value("error").toString().left(200).toUtf8().constData());
        return;
    }
    const QJsonValue code = object.value("code");
    // A reply without a numeric code counts as an error, 500.
    Answer(static_cast<qint64>(id.toDouble()), code.isDouble() ? code.toInt() : 500,
           object.value("data").toObject());
}
