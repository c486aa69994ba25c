/*
 * Exchanges JSON objects, one a line, with a service over a TCP socket and matches each reply to
 * its request by number. Request() stamps the number, files the handler and sends; on input,
 * OnReadable() gathers bytes and cuts them into lines, and HandleLine() gives a reply to its
 * handler and other objects to the push handler. A failed send or read ends in Drop(), which fails
 * the waiting requests and then tells the lost handler.
 */
#include "liveservicelink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <vector>

#include "liverecords.h"
#include "livesdkthread.h"
#include "livetcp.h"
#include "log.h"

namespace {
// A longer line than this is not a reply of the service; the link is dropped rather than grown forever.
const int kMaxLineBytes = 1 << 20;

// A signal starts the wait again with the full timeout. An error or hang-up without the wanted
// event counts as failure.
bool WaitFd(int fd, short events, int timeoutMs) {
    pollfd p = {fd, events, 0};
    for (;;) {
        int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (p.revents & events);
    }
}
}  // namespace

LiveServiceLink::LiveServiceLink(LiveSdkThread* thread) : m_thread(thread) {}

LiveServiceLink::~LiveServiceLink() {
    if (m_fd >= 0) close(m_fd);
}

void LiveServiceLink::SetHandlers(PushHandler onPush, LostHandler onLost) {
    m_onPush = std::move(onPush);
    m_onLost = std::move(onLost);
}

bool LiveServiceLink::Connect(const std::string& host, int port, int timeoutMs, std::string* error) {
    // A link that is already up is kept, whatever host and port are asked for.
    if (m_fd >= 0) return true;
    const int fd = ConnectTcp(host, port, timeoutMs, error);
    if (fd < 0) return false;
    int one = 1;
    // Sends each short line at once instead of holding it until earlier data is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    m_up = true;
    m_input.clear();
    m_thread->Watch(m_fd, [this] { OnReadable(); });
    return true;
}

void LiveServiceLink::Request(QJsonObject request, ReplyHandler onReply) {
    if (m_fd < 0) {
        // The handler runs before Request() returns, so a caller must be ready for its answer by
        // then.
        onReply(QJsonObject{{"code", kLiveErrNetwork}});
        return;
    }
    int seq = ++m_sequence;
    request["seq"] = seq;
    // Filed before sending, so that Drop() after a failed send finds this handler and answers it
    // too.
    m_pending[seq] = std::move(onReply);
    if (!SendLine(QJsonDocument(request).toJson(QJsonDocument::Compact))) Drop();
}

bool LiveServiceLink::SendLine(const QByteArray& line) {
    QByteArray data = line + '\n';
    const char* p = data.constData();
    size_t left = static_cast<size_t>(data.size());
    while (left > 0) {
        // With MSG_NOSIGNAL a peer that has gone gives an error here instead of a SIGPIPE, which
        // would by default end the process.
        ssize_t sent = send(m_fd, p, left, MSG_NOSIGNAL);
        if (sent > 0) {
            p += sent;
            left -= static_cast<size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The send buffer is full. This holds up the SDK thread for up to 2 s at each wait,
            // not for the whole line.
            if (!WaitFd(m_fd, POLLOUT, 2000)) return false;
        } else {
            return false;
        }
    }
    return true;
}

void LiveServiceLink::Drop() {
    if (m_fd < 0) return;
    close(m_fd);
    m_fd = -1;
    m_up = false;
    m_input.clear();
    m_thread->Watch(-1, nullptr);
    std::map<int, ReplyHandler> pending;
    // Taken out first, because a handler may call Request(): with m_fd already -1 that is answered
    // at once and leaves this loop's map alone.
    pending.swap(m_pending);
    for (auto& entry : pending) entry.second(QJsonObject{{"code", kLiveErrNetwork}});
    if (m_onLost) m_onLost();
}

void LiveServiceLink::OnReadable() {
    char buffer[16384];
    for (;;) {
        ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            m_input.append(buffer, static_cast<int>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        LogWrite(LOG_ERROR, "live sdk: the live service closed the link");
        Drop();
        return;
    }
    int end;
    // A handler may drop the link, so m_fd is looked at again before each line.
    while (m_fd >= 0 && (end = m_input.indexOf('\n')) >= 0) {
        QByteArray line = m_input.left(end);
        m_input.remove(0, end + 1);
        HandleLine(line);
    }
    if (m_fd >= 0 && m_input.size() > kMaxLineBytes) {
        LogWrite(LOG_ERROR, "live sdk: overlong line from the live service, link dropped");
        Drop();
    }
}

void LiveServiceLink::HandleLine(const QByteArray& line) {
    if (line.trimmed().isEmpty()) return;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (!doc.isObject()) {
        LogWrite(LOG_ERROR, "live sdk: unreadable message from the live service dropped (%s)",
                 error.errorString().toUtf8().constData());
        return;
    }
    QJsonObject message = doc.object();
    if (message.value("op").toString() == "reply") {
        // A missing seq becomes -1, which matches no request since the numbers start at 1.
        auto it = m_pending.find(message.value("seq").toInt(-1));
        if (it == m_pending.end()) {
            LogWrite(LOG_ERROR, "live sdk: reply to no request from the live service dropped");
            return;
        }
        // Moved out and erased before the call, so a handler that drops the link is not answered a
        // second time.
        ReplyHandler handler = std::move(it->second);
        m_pending.erase(it);
        handler(message);
        return;
    }
    if (m_onPush) m_onPush(message);
}
