/*
 * Accepts clients, passes their messages to handlers and lets a test watch or disturb the traffic.
 * An admitted socket becomes a BusinessConnection whose callbacks lead back here: its signature is
 * offered to the session state, a decoded message is recorded and handled, and a close takes it
 * out of the map. Handlers answer through reply, which may drop or delay the message. The
 * connection map belongs to the server's thread, so control calls from other threads are carried
 * there by onServerThread and wait for the result. Records and test handlers are shared between
 * threads under m_mutex.
 */
#include "businessserver.h"

#include <google/protobuf/message.h>

#include <QHostAddress>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "Agreement.pb.h"
#include "business_state.h"
#include "businessbufferbudget.h"
#include "businessconnection.h"
#include "businessframe.h"
#include "log.h"
#include "refusallog.h"
#include "signins.h"

KV_REGISTER_DEVSERVICE("business", BusinessServer);

namespace {
// The records are for tests: only the latest are kept, so a connection that sends frames for hours (or a
// stranger that never logs in) holds no more of the server's memory than this.
constexpr int kMaxRecordedFrames = 1024;
constexpr int kMaxClosedInfos = 256;
}  // namespace

BusinessServer::BusinessServer(QObject* parent)
    : DevService(parent),
      m_frameTimeoutMs(BusinessConnection::kFrameTimeoutMs),
      m_budget(std::make_shared<BusinessBufferBudget>(kMaxBufferedBytes)) {}

BusinessServer::~BusinessServer() = default;

// Runs f on the server's thread and returns when it is done, so callers may capture locals by
// reference and read results afterwards. On that thread f runs directly, as a blocking queued call
// to one's own thread would deadlock. From another thread, the server's event loop must be running
// or the call waits on.
template <typename F>
void BusinessServer::onServerThread(F&& f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

bool BusinessServer::start(const QJsonObject& seed, QString* error) {
    m_seed = seed;
    const int port = seed.value("ports").toObject().value("business").toInt(0);
    // Checked before the cast to quint16, which would turn 65536 into 0 and so into a free port.
    if (port < 0 || port > 65535) {
        if (error) *error = QString("bad port %1").arg(port);
        return false;
    }
    m_server = m_admission.server(this);
    connect(m_server, &QTcpServer::newConnection, this, &BusinessServer::onNewConnection);
    m_address = DevServiceListenAddress(seed);
    if (!ConnectionAdmission::listen(m_server, m_address, static_cast<quint16>(port))) {
        if (error) *error = m_server->errorString();
        return false;
    }
    // Asked of the socket because a requested port of 0 is replaced by a real one.
    // setRefuseConnections needs that number to listen on the same port again.
    m_port = m_server->serverPort();
    // Made now, so that the other services on this thread find it before the first request.
    BusinessState::of(*this);
    return true;
}

QMap<QString, QString> BusinessServer::serviceIni() const {
    return {{"BusinessHost", m_address.toString()}, {"BusinessPort", QString::number(m_port.load())}};
}

// Looks for a state that is already there, as a direct child, and gives an empty object when there
// is none.
QJsonObject BusinessServer::keptState() const {
    const auto* state = findChild<BusinessState*>(QString(), Qt::FindDirectChildrenOnly);
    return state ? state->kept() : QJsonObject();
}

void BusinessServer::onNewConnection() {
    // Takes sockets until none is pending, as several may be waiting by the time this runs.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_dropOnAccept) {
            // Dropped before admission, so such a socket gets no id and leaves no record.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QByteArray caller;
        if (!m_admission.admit(socket, &caller)) continue;
        // Ids start at 1 and only grow. That leaves 0 free to mean the newest connection, and
        // makes the highest key the newest.
        auto* connection = new BusinessConnection(m_nextId++, socket, this);
        connection->setPace(m_admission, caller);
        m_connections[connection->id()] = connection;
        connection->setBufferBudget(m_budget);
        // With the default period of 10000 ms the limit is 30000 ms; a period of 0 gives 0, which
        // turns the limit off.
        connection->setIdleLimit(3 * m_heartbeatPeriodMs);
        connection->setFrameTimeout(m_frameTimeoutMs);
        // Asked anew at each call, so a login counts as soon as the state knows a user for this
        // connection.
        connection->isLoggedIn = [this](const BusinessConnection& c) {
            return BusinessState::of(*this).sessionUser(c) != 0;
        };
        {
            // The row is added before the callbacks are set, because updateInfo changes existing
            // rows and never adds one.
            QMutexLocker lock(&m_mutex);
            ConnectionInfo info;
            info.id = connection->id();
            info.open = true;
            m_infos.append(info);
        }
        connection->onSignature = [this](BusinessConnection& c) {
            updateInfo(c);
            // A reconnect opens with the signature of its session and carries on with it.
            BusinessState::of(*this).resume(c);
        };
        connection->onMessage = [this](BusinessConnection& c,
                                       const std::shared_ptr<google::protobuf::Message>& m) {
            onMessage(c, m);
        };
        // accepted keeps its default of false, which tells this record from that of a handled
        // message.
        connection->onRefused = [this](BusinessConnection& c, const QString& typeName, const QString& why) {
            ReceivedFrame frame;
            frame.connection = c.id();
            frame.signature = c.signature();
            frame.typeName = typeName;
            frame.reason = why;
            record(frame);
        };
        // The record and the session state are brought up to date while the connection is still
        // whole. It is deleted later, not here, because this callback is called by the connection
        // itself and its code still has to return.
        connection->onClosed = [this](BusinessConnection& c) {
            updateInfo(c);
            BusinessState::of(*this).connectionClosed(c);
            m_connections.erase(c.id());
            c.deleteLater();
        };
    }
}

// Copies the connection's present state into its row, counts the closed rows in the same pass and
// then trims them. A connection whose row is gone changes nothing.
void BusinessServer::updateInfo(BusinessConnection& connection) {
    QMutexLocker lock(&m_mutex);
    int closed = 0;
    for (ConnectionInfo& info : m_infos) {
        if (info.id == connection.id()) {
            info.signature = connection.signature();
            info.open = connection.isOpen();
            info.protocolError = connection.protocolError();
        }
        closed += info.open ? 0 : 1;
    }
    // The oldest closed ones go first.
    for (auto it = m_infos.begin(); closed > kMaxClosedInfos && it != m_infos.end();) {
        if (it->open) {
            ++it;
        } else {
            it = m_infos.erase(it);
            --closed;
        }
    }
}

void BusinessServer::record(const ReceivedFrame& frame) {
    QMutexLocker lock(&m_mutex);
    // Makes room before appending, so the list never exceeds 1024 frames.
    if (m_frames.size() >= kMaxRecordedFrames) m_frames.removeFirst();
    m_frames.append(frame);
}

void BusinessServer::onMessage(BusinessConnection& connection,
                               const std::shared_ptr<google::protobuf::Message>& message) {
    const std::string typeName = message->GetTypeName();
    ReceivedFrame frame;
    frame.connection = connection.id();
    frame.signature = connection.signature();
    frame.typeName = QString::fromStdString(typeName);
    frame.accepted = true;
    // Recorded before the handler runs, so a test that has seen the answer also finds the request,
    // and a message without a handler is still listed.
    record(frame);

    Handler handler;
    {
        // The handler is copied under the lock and called after it is released. A handler may call
        // setHandler or close a connection, which ends in updateInfo; both take this mutex, which
        // is not recursive.
        QMutexLocker lock(&m_mutex);
        handler = m_handlers.value(frame.typeName);
    }
    // A handler set by setHandler wins over the registered one for the same type name.
    if (!handler) handler = BusinessHandlers::find(typeName);
    if (!handler) {
        // The name comes from the peer's message, so its length in the log is bounded.
        RefusalLog::write(LOG_DEBUG, "business: no handler", "%s", typeName.substr(0, 64).c_str());
        return;
    }
    handler(*this, connection, *message);
}

void BusinessServer::reply(BusinessConnection& connection, const google::protobuf::Message& response) {
    // Comes before the drop and delay settings, so it happens even for an answer that is never
    // sent.
    BusinessState::of(*this).keepBeforeAnswer();
    int drop = m_dropReplies.load();
    // Takes one off the count for each dropped reply: a count of 2 drops two replies and the third
    // goes out. A negative count drops without counting down. When another thread changes the
    // count meanwhile, the exchange fails, reloads drop and the loop decides again.
    while (drop != 0) {
        if (drop < 0) return;
        if (m_dropReplies.compare_exchange_weak(drop, drop - 1)) return;
    }
    const int delay = m_replyDelayMs.load();
    if (delay <= 0) {
        connection.send(response);
        return;
    }
    // The caller's response may be gone when the timer fires, so the timer owns a copy.
    std::shared_ptr<google::protobuf::Message> copy(response.New());
    copy->CopyFrom(response);
    // Becomes null if the connection is deleted during the delay, and the reply is then discarded.
    QPointer<BusinessConnection> target(&connection);
    QTimer::singleShot(delay, this, [target, copy] {
        if (target) target->send(*copy);
    });
}

QList<BusinessConnection*> BusinessServer::openConnections() const {
    QList<BusinessConnection*> out;
    for (const auto& entry : m_connections)
        if (entry.second && entry.second->isOpen()) out.append(entry.second.data());
    return out;
}

// Null when the id is unknown or there is no connection at all. Call it on the server's thread,
// where the map changes.
BusinessConnection* BusinessServer::connectionById(int id) const {
    if (id == 0) return m_connections.empty() ? nullptr : m_connections.rbegin()->second.data();
    auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second.data();
}

void BusinessServer::setHandler(const QString& typeName, Handler handler) {
    QMutexLocker lock(&m_mutex);
    m_handlers.insert(typeName, std::move(handler));
}

// False when there is no such connection as well as when the connection refuses the message.
bool BusinessServer::sendMessage(const google::protobuf::Message& message, int connectionId) {
    bool sent = false;
    onServerThread([&] {
        if (BusinessConnection* connection = connectionById(connectionId)) sent = connection->send(message);
    });
    return sent;
}

QByteArray BusinessServer::frame(const google::protobuf::Message& message, int connectionId) {
    QByteArray signature;
    // Only the signature has to be read on the server's thread; the message is encoded on the
    // caller's.
    onServerThread([&] {
        if (BusinessConnection* connection = connectionById(connectionId))
            signature = connection->signature();
    });
    return BusinessFrame::encode(signature, message);
}

// Sends bytes with one chosen fault. The other parts of a framed case are kept valid, so that the
// peer's refusal can be put down to that fault. Without a matching connection nothing is sent.
void BusinessServer::sendCorrupt(Corruption kind, int connectionId) {
    onServerThread([&] {
        BusinessConnection* connection = connectionById(connectionId);
        if (!connection) return;
        const QByteArray signature = connection->signature();
        VerifyResponseMsgV2 good;
        good.set_result(1);
        const std::string payload = good.SerializeAsString();
        const QByteArray goodPayload(payload.data(), static_cast<int>(payload.size()));
        QByteArray bytes;
        switch (kind) {
            case Corruption::BadChecksum:
                // The trailing 1 is the checksum, where a valid frame has 0.
                bytes = BusinessFrame::encodeRaw(signature, "VerifyResponseMsgV2", goodPayload, 1);
                break;
            case Corruption::ForeignSignature:
                bytes = BusinessFrame::encodeRaw(QByteArray(BusinessFrame::kSignatureLength, 'x'),
                                                 "VerifyResponseMsgV2", goodPayload);
                break;
            case Corruption::MissingRequiredField: {
                UserDataResponseMsgV2 page;
                page.set_code_result(1);
                ClassInfomationMsg* entry = page.add_class_info_list();
                entry->set_classid(1);
                entry->set_classname("a");
                entry->set_coursename("b");
                entry->set_power(1);
                entry->set_freetype(0);
                entry->set_chatroomid(2);  // no icon
                // Framed by encode and sent raw, because the connection's own send refuses a
                // message that lacks a required field.
                bytes = BusinessFrame::encode(signature, page);
                break;
            }
            case Corruption::UnknownName:
                bytes = BusinessFrame::encodeRaw(signature, "NoSuchMessage", goodPayload);
                break;
            case Corruption::ZeroLength:
                // Just a length prefix of 0, with no body behind it.
                bytes = QByteArray(4, '\0');
                break;
            case Corruption::HugeLength:
                bytes = QByteArray(4, '\0');
                // Announces 2147483647 bytes, far above kMaxBodyLength, and sends none of them.
                BusinessFrame::putBigEndian(bytes.data(), 0x7fffffff);
                break;
        }
        connection->sendRaw(bytes);
    });
}

void BusinessServer::sendRaw(const QByteArray& bytes, int connectionId, int chunkSize, int chunkDelayMs) {
    onServerThread([&] {
        BusinessConnection* connection = connectionById(connectionId);
        if (!connection) return;
        if (chunkSize <= 0)
            connection->sendRaw(bytes);
        else
            writeChunks(connection, bytes, chunkSize, chunkDelayMs);
    });
}

// Sends one chunk now and leaves the rest to a timer that calls this again: 10 bytes in chunks of
// 4 go out as 4, 4 and 2, with two pauses. The arguments are held by value, as the caller has long
// returned by then. chunkSize must be above 0, or the rest would never shrink; sendRaw sees to
// that. The chain ends when the connection is gone.
void BusinessServer::writeChunks(QPointer<BusinessConnection> connection, QByteArray bytes, int chunkSize,
                                 int delayMs) {
    if (!connection || bytes.isEmpty()) return;
    connection->sendRaw(bytes.left(chunkSize));
    bytes.remove(0, chunkSize);
    if (bytes.isEmpty()) return;
    QTimer::singleShot(delayMs, this, [this, connection, bytes, chunkSize, delayMs] {
        writeChunks(connection, bytes, chunkSize, delayMs);
    });
}

void BusinessServer::closeConnections() {
    onServerThread([&] {
        // Walks a copy, because closing a connection can call onClosed, which erases its entry
        // from m_connections.
        const auto open = m_connections;
        for (const auto& entry : open)
            if (entry.second) entry.second->close();
    });
}

void BusinessServer::setRefuseConnections(bool refuse) {
    onServerThread([&] {
        if (refuse) {
            // Stops the listening only; connections already accepted stay open.
            m_server->close();
        } else if (!m_server->isListening() && !ConnectionAdmission::listen(m_server, m_address, m_port)) {
            LogWrite(LOG_ERROR, "business: cannot listen again on %d: %s", int(m_port),
                     m_server->errorString().toUtf8().constData());
        }
    });
}

void BusinessServer::setHeartbeatPeriod(int ms) {
    // Stored first, so connections accepted from now on take the new period, while the loop below
    // brings the open ones into line. A negative value counts as 0.
    m_heartbeatPeriodMs = std::max(ms, 0);
    onServerThread([&] {
        for (const auto& entry : m_connections)
            if (entry.second) entry.second->setIdleLimit(3 * m_heartbeatPeriodMs);
    });
}

void BusinessServer::setBufferLimit(qint64 bytes) { m_budget->setLimit(bytes); }

void BusinessServer::setFrameTimeout(int ms) {
    m_frameTimeoutMs = std::max(ms, 0);
    onServerThread([&] {
        for (const auto& entry : m_connections)
            if (entry.second) entry.second->setFrameTimeout(m_frameTimeoutMs);
    });
}

void BusinessServer::setClock(std::function<qint64()> clock) {
    // onThisThread picks its object by the calling thread, so the clock has to be set from the
    // server's thread to reach the server's sign-ins.
    onServerThread([&] { SignIns::onThisThread().setClock(clock); });
}

qint64 BusinessServer::bufferedBytes() const { return m_budget->used(); }

QList<BusinessServer::ReceivedFrame> BusinessServer::receivedFrames() const {
    // The lock covers the copy that is returned; frames arriving later do not appear in it.
    QMutexLocker lock(&m_mutex);
    return m_frames;
}

QList<BusinessServer::ConnectionInfo> BusinessServer::connections() const {
    QMutexLocker lock(&m_mutex);
    return m_infos;
}

void BusinessServer::clearRecords() {
    QMutexLocker lock(&m_mutex);
    m_frames.clear();
    // Rows of open connections stay, since updateInfo could not bring them back and their later
    // close would go unrecorded.
    m_infos.erase(
        std::remove_if(m_infos.begin(), m_infos.end(), [](const ConnectionInfo& i) { return !i.open; }),
        m_infos.end());
}
