#include "nodewatch.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "connectionadmission.h"
#include "log.h"
#include "refusallog.h"
#include "sockdiag.h"
#include "steadyclock.h"

namespace {
const char* const kTooFast = "its caller begins handshakes too fast";

// One TCP socket of the kernel's table.
struct TcpEntry {
    sockaddr_storage local{}, remote{};
    quint16 localPort = 0, remotePort = 0;
    quint64 inode = 0;
    qint64 uid = -1;
    quint64 received = 0;  // bytes of data it received
    quint64 sent = 0;      // and sent, as far as its peer took them
    bool counted = false;  // the kernel gave both
};

sockaddr_storage Address(int family, const __be32* ip, __be16 port) {
    sockaddr_storage address{};
    address.ss_family = sa_family_t(family);
    const auto parts = IpPartsOf(address);
    std::memcpy(parts.ip, ip, parts.size);
    std::memcpy(parts.port, &port, 2);
    return address;
}

// A socket address as a key: its address's bytes, then its port's.
std::string AddressKey(const sockaddr_storage& address) {
    const auto parts = IpPartsOf(address);
    return std::string(parts.ip, parts.size) + std::string(parts.port, 2);
}

// The kernel's filter for sockets with `ports` at either end: each a condition on the local port and one on
// the remote, joined as `ss` joins an "or" (a condition's "yes" goes on to a jump to the end, its "no" to
// the next condition; past the end is a "no").
QByteArray PortFilter(const QList<quint16>& ports) {
    std::vector<inet_diag_bc_op> ops;
    for (quint16 port : ports)
        for (quint8 code : {quint8(INET_DIAG_BC_S_EQ), quint8(INET_DIAG_BC_D_EQ)}) {
            if (!ops.empty()) ops.push_back({INET_DIAG_BC_JMP, 4, 0});  // its "no" is set below
            ops.push_back({code, 8, 12});
            ops.push_back({0, 0, port});
        }
    const int size = int(ops.size() * sizeof(inet_diag_bc_op));
    for (size_t i = 0; i < ops.size(); ++i)
        if (ops[i].code == INET_DIAG_BC_JMP) ops[i].no = quint16(size - int(i * sizeof(inet_diag_bc_op)));
    return QByteArray(reinterpret_cast<const char*>(ops.data()), size);
}

// The established TCP sockets of `family` with one of `ports` at either end, with the bytes each received;
// false when the kernel would not say.
bool DumpTcp(int family, const QList<quint16>& ports, std::vector<TcpEntry>* entries) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    TcpDiagRequest ask(family, NLM_F_DUMP);
    ask.request.idiag_states = (1u << TCP_ESTABLISHED) | (1u << TCP_CLOSE_WAIT);
    ask.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    const QByteArray filter = PortFilter(ports);
    rtattr attribute{};
    attribute.rta_type = INET_DIAG_REQ_BYTECODE;
    attribute.rta_len = quint16(RTA_LENGTH(filter.size()));
    QByteArray message(reinterpret_cast<const char*>(&ask), sizeof ask);
    message += QByteArray(reinterpret_cast<const char*>(&attribute), sizeof attribute) + filter;
    reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len = quint32(message.size());
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool done = false, ok = ::sendto(fd, message.constData(), size_t(message.size()), 0,
                                     reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == message.size();
    alignas(nlmsghdr) char buffer[64 * 1024];
    while (ok && !done) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = false;
            break;
        }
        size_t left = size_t(got);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                break;
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            TcpEntry entry;
            entry.local = Address(family, message->id.idiag_src, message->id.idiag_sport);
            entry.remote = Address(family, message->id.idiag_dst, message->id.idiag_dport);
            entry.localPort = ntohs(message->id.idiag_sport);
            entry.remotePort = ntohs(message->id.idiag_dport);
            entry.inode = message->idiag_inode;
            entry.uid = message->idiag_uid;
            int attributes = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
            for (auto* attribute = reinterpret_cast<const rtattr*>(message + 1);
                 RTA_OK(attribute, attributes); attribute = RTA_NEXT(attribute, attributes)) {
                if (attribute->rta_type != INET_DIAG_INFO) continue;
                // tcpi_bytes_acked and tcpi_bytes_received of the kernel's struct tcp_info, which only
                // ever grows at its end (glibc's copy of it stops before). A kernel too old to count says
                // nothing, and the rules on bytes are skipped.
                constexpr size_t kBytesAckedAt = 120, kBytesReceivedAt = 128;
                const char* info = static_cast<const char*>(RTA_DATA(attribute));
                if (RTA_PAYLOAD(attribute) >= kBytesReceivedAt + sizeof(quint64)) {
                    std::memcpy(&entry.sent, info + kBytesAckedAt, sizeof(quint64));
                    std::memcpy(&entry.received, info + kBytesReceivedAt, sizeof(quint64));
                    entry.counted = true;
                }
            }
            entries->push_back(entry);
        }
    }
    ::close(fd);
    return ok;
}

// `master` and its children: the node's workers. Read from the master's own list of children: a scan of
// every process took longer than the rest of a sweep on a busy machine.
QList<qint64> NodeProcesses(qint64 master) {
    QList<qint64> all{master};
    QFile children(QString("/proc/%1/task/%1/children").arg(master));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& pid : children.readAll().split(' '))
            if (pid.toLongLong() > 0) all << pid.toLongLong();
    return all;
}

// Shuts down the sockets of `processes` whose inodes `ending` names (taken off it as found), nginx's own
// copies: nginx reads their end and closes them. Every descriptor of nginx is looked at, with plain calls:
// under a flood, nearly all of a thousand.
void ShutDown(const QList<qint64>& processes, QHash<quint64, const char*>* ending) {
    for (qint64 pid : processes) {
        if (ending->isEmpty()) return;
        const int process = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (process < 0) continue;
        const QByteArray path = "/proc/" + QByteArray::number(pid) + "/fd";
        DIR* const fds = ::opendir(path.constData());
        while (const dirent* fd = fds && !ending->isEmpty() ? ::readdir(fds) : nullptr) {
            char link[64];
            const ssize_t size = ::readlinkat(::dirfd(fds), fd->d_name, link, sizeof link - 1);
            if (size <= 9 || std::strncmp(link, "socket:[", 8) != 0) continue;
            link[size] = 0;
            const quint64 inode = std::strtoull(link + 8, nullptr, 10);
            if (!ending->remove(inode)) continue;
            const int copy = int(::syscall(SYS_pidfd_getfd, process, std::atoi(fd->d_name), 0));
            if (copy < 0) {
                // Where the system keeps processes from taking their children's files (Yama's ptrace scope
                // above 1), nothing can be ended: said, at the refusal log's rate.
                RefusalLog::write(LOG_WARMING, "media node: connection not ended",
                                  "nginx's socket cannot be had from process %lld: %s", pid,
                                  std::strerror(errno));
                continue;
            }
            ::shutdown(copy, SHUT_RDWR);
            ::close(copy);
        }
        if (fds) ::closedir(fds);
        ::close(process);
    }
}
}  // namespace

int NodeWatch::capFor(int connections, int workers) {
    return std::max(16, connections * std::max(1, workers) / 4);
}

const char* NodeWatch::endingFor(const Sample& sample) {
    if (!sample.counted) return nullptr;
    if (sample.ageMs >= kFirstByteMs && sample.received == 0) return "it sent nothing within 5 s";
    if (sample.ageMs >= kHandshakeMs && sample.received < kHandshakeBytes)
        return "its RTMP handshake was not whole within 10 s";
    if (sample.handshakenMs >= kSilentMs && sample.received == kHandshakeBytes)
        return "it sent nothing past its RTMP handshake within 10 s";
    if (sample.received > kHandshakeBytes && sample.sent < kAnsweredPlayBytes && sample.quietMs >= kQuietMs)
        return "it was answered no play and both ends were quiet for 10 s";
    return nullptr;
}

NodeWatch::NodeWatch(const Options& options)
    : m_options(options),
      m_listen(options.listen),
      m_family(m_listen.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET),
      m_anyAddress(m_listen.isNull() || m_listen == QHostAddress::Any || m_listen == QHostAddress::AnyIPv6),
      m_thread([this] { run(); }) {}

NodeWatch::~NodeWatch() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void NodeWatch::run() {
    ::pthread_setname_np(::pthread_self(), "kv-node-watch");
    std::unique_lock<std::mutex> hold(m_lock);
    int waitMs = kSweepMs;
    while (!m_wake.wait_for(hold, std::chrono::milliseconds(waitMs), [this] { return m_stop; })) {
        hold.unlock();
        waitMs = sweep(SteadyMs()) ? kFloodSweepMs : kSweepMs;
        hold.lock();
    }
}

bool NodeWatch::sweep(qint64 nowMs) {
    // Kept from sweep to sweep: under a flood, growing a table of a couple of thousand afresh each time
    // (its copies and new pages) took about a seventh of a sweep.
    thread_local std::vector<TcpEntry> entries;
    entries.clear();
    if (!DumpTcp(m_family, m_options.ports, &entries)) {
        RefusalLog::write(LOG_WARMING, "media node: socket table unread", "%s: %s",
                          qPrintable(m_options.listen), std::strerror(errno));
        return false;
    }
    const auto ours = [this](quint16 port) { return m_options.ports.contains(port); };
    // The callers' own sockets on this machine: who owns each, by its address and port.
    std::unordered_map<std::string, qint64> owners;
    for (const TcpEntry& entry : entries)
        if (ours(entry.remotePort)) owners[AddressKey(entry.local)] = entry.uid;

    for (auto& seen : m_seen) seen.second.present = false;
    QHash<QByteArray, std::vector<std::pair<qint64, quint64>>> byCaller;  // (first seen, inode)
    QHash<quint64, const char*> ending;
    for (const TcpEntry& entry : entries) {
        // nginx's end of a connection it accepted (one still queued has no inode yet).
        if (!ours(entry.localPort) || entry.inode == 0) continue;
        if (!m_anyAddress && !m_listen.isEqual(QHostAddress(reinterpret_cast<const sockaddr*>(&entry.local)),
                                               QHostAddress::TolerantConversion))
            continue;
        auto it = m_seen.find(entry.inode);
        const bool fresh = it == m_seen.end();
        if (fresh) {
            Seen seen;
            seen.firstMs = seen.quietSinceMs = nowMs;
            // A caller's own socket the table missed is asked for alone: the table is read bucket by bucket
            // while connections come, and missed about one in thirty of a flood's, which counted by their
            // address made a second caller with a share of its own.
            const auto owner = owners.find(AddressKey(entry.remote));
            seen.key = owner == owners.end()
                           ? ConnectionAdmission::keyOf(entry.remote, entry.local, &seen.peer)
                           : ConnectionAdmission::keyOf(entry.remote, entry.local, owner->second, &seen.peer);
            it = m_seen.emplace(entry.inode, seen).first;
        }
        Seen& seen = it->second;
        if (fresh && entry.counted && entry.received < kHandshakeBytes) {
            // New since the last sweep and still in its handshake: counted against its caller's rate.
            Handshakes& begun = m_handshakes[seen.key];
            begun.lastMs = nowMs;
            if (!begun.rate.take(nowMs)) ending.insert(entry.inode, kTooFast);
        }
        seen.present = true;
        if (entry.received != seen.received || entry.sent != seen.sent) {
            seen.received = entry.received;
            seen.sent = entry.sent;
            seen.quietSinceMs = nowMs;
        }
        byCaller[seen.key].push_back({seen.firstMs, entry.inode});
        if (!seen.handshakenMs && entry.received >= kHandshakeBytes) seen.handshakenMs = nowMs;
        Sample sample;
        sample.ageMs = nowMs - seen.firstMs;
        sample.handshakenMs = seen.handshakenMs ? nowMs - seen.handshakenMs : -1;
        sample.quietMs = nowMs - seen.quietSinceMs;
        sample.received = entry.received;
        sample.sent = entry.sent;
        sample.counted = entry.counted;
        if (const char* why = endingFor(sample)) ending.insert(entry.inode, why);
    }
    // A caller's rate is kept until it would be full again.
    for (auto it = m_handshakes.begin(); it != m_handshakes.end();)
        it = nowMs - it->lastMs > qint64(1000 * kHandshakeBurst / kHandshakesPerSecond)
                 ? m_handshakes.erase(it)
                 : std::next(it);
    for (auto it = m_seen.begin(); it != m_seen.end();)
        it = it->second.present ? std::next(it) : m_seen.erase(it);
    for (auto& held : byCaller) {
        if (int(held.size()) <= m_options.perCaller) continue;
        std::sort(held.begin(), held.end());
        for (size_t i = size_t(m_options.perCaller); i < held.size(); ++i)
            if (!ending.contains(held[i].second))
                ending.insert(held[i].second, "its caller holds all the connections it may");
    }
    if (ending.isEmpty()) return false;
    bool flood = false;
    for (auto it = ending.cbegin(); it != ending.cend(); ++it) {
        const Seen& seen = m_seen[it.key()];
        // A flood's handshakes have lines of their own: they would take all those of the other endings.
        flood = flood || it.value() == kTooFast;
        if (it.value() == kTooFast)
            RefusalLog::write(LOG_NOTE, "media node: handshake cut short",
                              "%s from %s: its caller begins more than %d a second",
                              qPrintable(m_options.listen), seen.peer.constData(), int(kHandshakesPerSecond));
        else
            RefusalLog::write(LOG_NOTE, "media node: connection ended",
                              "%s from %s: %s (%d a caller may hold)", qPrintable(m_options.listen),
                              seen.peer.constData(), it.value(), m_options.perCaller);
    }
    ShutDown(NodeProcesses(m_options.master), &ending);
    return flood;
}
