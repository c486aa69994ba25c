#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

#include "tokenbucket.h"

class ConnectionAdmission;
class QTcpSocket;

// What one connection may take of the services' thread and memory, so that no caller makes another wait.
// Requests are handled at a bounded rate (kRequestsPerSecond with a burst, for the connection and for its
// caller at the door, ConnectionAdmission::takeRequest), each weighing one per kBytesPerRequest begun, so
// that a few huge requests cost what as many small ones of their size would; past it the connection waits:
// nothing more is read from its socket, whose kernel buffer then fills and holds the client back, and its
// door is called again (`resume`) once a request may go on. So each event of a connection does a bounded
// amount of work, and a flood costs the thread no more than its rate. What the door writes and the client
// leaves unread is bounded too: past kMaxUnsentBytes the connection is closed, once the door's current call
// has returned. Both are logged at the refusal log's rate, not for each request. Lives on the socket's
// thread, as its child.
class ConnectionPace : public QObject {
public:
    static constexpr double kRequestsPerSecond = 100;
    static constexpr double kBurst = 50;
    // What is read of the socket at once, and what Qt buffers of it unread.
    static constexpr qint64 kReadChunkBytes = 64 * 1024;
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    static constexpr qint64 kBytesPerRequest = 16 * 1024;

    // `door` counts the caller's requests with the other connections of `caller` at that door.
    ConnectionPace(QTcpSocket* socket, ConnectionAdmission& door, const QByteArray& caller,
                   std::function<void()> resume);

    // Whether one request of `bytes` may be handled now; false: the connection waits until `resume`.
    bool take(qint64 bytes = 0);
    static double weightOf(qint64 bytes) { return double(1 + bytes / kBytesPerRequest); }
    bool waiting() const { return m_resume.isActive() || m_closing; }
    // At most `room` bytes (and a chunk) of what the socket holds; nothing while the connection waits.
    QByteArray read(qint64 room = kReadChunkBytes);
    // Writes `bytes`, or ends the connection of a client that leaves too much unread.
    void write(const QByteArray& bytes);
    bool closing() const { return m_closing; }

    static qint64 nowMs();

private:
    void wait(qint64 ms);

    QTcpSocket* const m_socket;
    ConnectionAdmission& m_door;
    const QByteArray m_caller;
    TokenBucket m_rate{kRequestsPerSecond, kBurst};
    QTimer m_resume;
    bool m_closing = false;
};
