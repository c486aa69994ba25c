#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testuser.h"

namespace testlan {
inline qint64 NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
}  // namespace testlan

// A LAN of the test's own, with as many hosts as it likes. This process moves to a network namespace of its
// own, whose only links are its loopback and one end of a veth pair (kServer); the other end is in a second
// namespace, held by a child, with the hosts' addresses. What is in those namespaces goes with the test's
// processes. The addresses are of the range kept for benchmarks (198.18.0.0/15), never any real network's.
// Only root may do this.
class TestLan {
public:
    static constexpr const char* kServer = "198.18.0.1";

    TestLan() = default;
    TestLan(const TestLan&) = delete;
    TestLan& operator=(const TestLan&) = delete;
    ~TestLan() {
        if (m_lan >= 0) ::close(m_lan);
        if (m_holder > 0) {
            ::kill(m_holder, SIGKILL);
            ::waitpid(m_holder, nullptr, 0);
        }
    }

    // Host `i`'s address: 198.18.1.1 onwards.
    static QByteArray host(int i) {
        return "198.18." + QByteArray::number(1 + i / 250) + '.' + QByteArray::number(1 + i % 250);
    }

    // Makes the LAN with `hosts` hosts; false with `error`. Called on the thread that starts the test's
    // programs, before any other thread makes a socket.
    bool open(int hosts, QString* error) {
        if (::unshare(CLONE_NEWNET) != 0) return fail(error, "no network namespace of its own");
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return fail(error, "no pipe");
        const pid_t parent = ::getpid();
        m_holder = ::fork();
        if (m_holder == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent || ::unshare(CLONE_NEWNET) != 0) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte;
        const bool held = m_holder > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!held) return fail(error, "the LAN's namespace did not come up");
        const QString netns = QString("/proc/%1/ns/net").arg(m_holder);
        m_lan = ::open(netns.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (m_lan < 0) return fail(error, "cannot open " + netns);
        QByteArray lan = "link set lo up\nlink set kvlan1 up\n";
        for (int i = 0; i < hosts; ++i) lan += "addr add " + host(i) + "/15 dev kvlan1\n";
        return run({"ip", "link", "add", "kvlan0", "type", "veth", "peer", "name", "kvlan1", "netns",
                    QString::number(m_holder)},
                   {}, error) &&
               run({"ip", "-batch", "-"},
                   "link set lo up\nlink set kvlan0 up\naddr add " + QByteArray(kServer) + "/15 dev kvlan0\n",
                   error) &&
               run({"nsenter", "--net=" + netns, "ip", "-batch", "-"}, lan, error);
    }

    // The LAN's namespace, for setns().
    int lan() const { return m_lan; }

private:
    static bool fail(QString* error, const QString& why) {
        *error = why + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    static bool run(const QStringList& command, const QByteArray& input, QString* error) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        process.write(input);
        process.closeWriteChannel();
        if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            return true;
        *error = command.join(' ') + ": " + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }

    pid_t m_holder = -1;
    int m_lan = -1;
};

// A crowd of LAN hosts at one door: a child process of `user` in the LAN's namespace keeps `perHost`
// connections from each host open to `to`:`port`, each sending `opening` once connected and then holding,
// and opens a new one the moment one of them ends, until stop() (or `maxSeconds`, or this process's end).
class LanFlood {
public:
    struct Counts {
        qint64 opened = 0;    // connects begun
        qint64 ended = 0;     // by the server, or refused
        qint64 mostHeld = 0;  // connected at once, at the most
    };

    LanFlood(const TestLan& lan, const TestUser& user, int hosts, int perHost, const char* to, quint16 port,
             const QByteArray& opening, int maxSeconds = 120)
        : m_opening(opening), m_slots(size_t(hosts) * size_t(perHost)), m_events(1024) {
        std::vector<sockaddr_in> from(static_cast<size_t>(hosts));
        for (int i = 0; i < hosts; ++i) {
            from[size_t(i)].sin_family = AF_INET;
            ::inet_pton(AF_INET, TestLan::host(i).constData(), &from[size_t(i)].sin_addr);
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        ::inet_pton(AF_INET, to, &target.sin_addr);
        int report[2], hold[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return;
        }
        const pid_t parent = ::getpid();
        m_child = ::fork();
        if (m_child == 0) {
            // Only system calls from here: the parent has threads.
            rlimit files{rlim_t(m_slots.size() + 64), rlim_t(m_slots.size() + 64)};
            if (::setns(lan.lan(), CLONE_NEWNET) != 0 || ::setrlimit(RLIMIT_NOFILE, &files) != 0 ||
                (user.dropping && !user.drop()))
                ::_exit(126);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            const Counts counts = run(from, perHost, target, hold[0], maxSeconds);
            (void)!::write(report[1], &counts, sizeof counts);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        m_report = report[0];
    }
    ~LanFlood() { stop(); }
    // Ends the flood and its connections: what it did.
    Counts stop() {
        if (m_child <= 0) return m_counts;
        (void)!::write(m_hold, "x", 1);
        ::close(m_hold);
        if (::read(m_report, &m_counts, sizeof m_counts) != sizeof m_counts) m_counts = Counts{};
        ::close(m_report);
        ::waitpid(m_child, nullptr, 0);
        m_child = -1;
        return m_counts;
    }

private:
    struct Slot {
        int fd = -1;
        bool connected = false;
    };

    Counts run(const std::vector<sockaddr_in>& from, int perHost, const sockaddr_in& target, int hold,
               int maxSeconds) {
        Counts counts;
        const int poller = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event stop{};
        stop.events = EPOLLIN;
        stop.data.u64 = ~0ull;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, hold, &stop);
        qint64 held = 0;
        const auto open = [&](size_t i) {
            Slot& slot = m_slots[i];
            slot.connected = false;
            slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (slot.fd < 0) return;
            const int on = 1;
            ::setsockopt(slot.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
            const sockaddr_in& source = from[i / size_t(perHost)];
            ++counts.opened;
            epoll_event wanted{};
            wanted.events = EPOLLOUT | EPOLLRDHUP;
            wanted.data.u64 = i;
            if (::bind(slot.fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
                (::connect(slot.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
                 errno != EINPROGRESS) ||
                ::epoll_ctl(poller, EPOLL_CTL_ADD, slot.fd, &wanted) != 0) {
                ::close(slot.fd);
                slot.fd = -1;
                ++counts.ended;
            }
        };
        for (size_t i = 0; i < m_slots.size(); ++i) open(i);
        const qint64 start = testlan::NowMs();
        char scratch[4096];
        for (bool stopped = false; !stopped && testlan::NowMs() - start < 1000LL * maxSeconds;) {
            const int ready = ::epoll_wait(poller, m_events.data(), int(m_events.size()), 100);
            for (int e = 0; e < ready; ++e) {
                const epoll_event& event = m_events[size_t(e)];
                if (event.data.u64 == ~0ull) {
                    stopped = true;
                    continue;
                }
                const size_t i = size_t(event.data.u64);
                Slot& slot = m_slots[i];
                if (slot.fd < 0) continue;
                bool gone = (event.events & (EPOLLERR | EPOLLHUP)) != 0;
                if (!gone && !slot.connected && (event.events & EPOLLOUT)) {
                    slot.connected = true;
                    counts.mostHeld = std::max(counts.mostHeld, ++held);
                    (void)!::send(slot.fd, m_opening.constData(), size_t(m_opening.size()),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
                    epoll_event wanted{};
                    wanted.events = EPOLLIN | EPOLLRDHUP;
                    wanted.data.u64 = i;
                    ::epoll_ctl(poller, EPOLL_CTL_MOD, slot.fd, &wanted);
                } else if (!gone) {
                    ssize_t got;
                    while ((got = ::recv(slot.fd, scratch, sizeof scratch, MSG_DONTWAIT)) > 0) {
                    }
                    gone = got == 0 || (errno != EAGAIN && errno != EINTR) || (event.events & EPOLLRDHUP);
                }
                if (!gone) continue;
                held -= slot.connected;
                ::close(slot.fd);
                ++counts.ended;
                open(i);
            }
        }
        for (const Slot& slot : m_slots)
            if (slot.fd >= 0) ::close(slot.fd);
        // Past its time it waits for stop(), which reads its counts.
        char byte;
        while (::read(hold, &byte, 1) < 0 && errno == EINTR) {
        }
        return counts;
    }

    const QByteArray m_opening;
    std::vector<Slot> m_slots;
    std::vector<epoll_event> m_events;
    pid_t m_child = -1;
    int m_hold = -1;
    int m_report = -1;
    Counts m_counts;
};

// One login check of `account` at the user centre at `to`:`port`, made as a client makes it, from `from`
// (null: any address) on this thread's network: the milliseconds it took to be answered with a sign-in,
// -1 when it was refused or not answered within `withinMs`.
inline qint64 SignInTime(const char* from, const char* to, quint16 port, const QByteArray& account,
                         const QByteArray& password, int withinMs) {
    const QByteArray digest =
        QCryptographicHash::hash(password, QCryptographicHash::Md5).toBase64(QByteArray::OmitTrailingEquals);
    const QByteArray request =
        "GET /vodrin/api/userLogin/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
        ".htmls?account=" + account.toPercentEncoding() + "&passwd=" + digest.toPercentEncoding() +
        " HTTP/1.1\r\nHost: " + to + "\r\n\r\n";
    sockaddr_in source{}, target{};
    source.sin_family = target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, to, &target.sin_addr);
    if (from) ::inet_pton(AF_INET, from, &source.sin_addr);
    const qint64 start = testlan::NowMs();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const auto left = [&] { return int(std::max<qint64>(0, withinMs - (testlan::NowMs() - start))); };
    QByteArray reply;
    bool sent = false;
    if ((!from || ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0) &&
        (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 ||
         errno == EINPROGRESS)) {
        for (;;) {
            pollfd one{fd, short(sent ? POLLIN : POLLOUT), 0};
            if (::poll(&one, 1, left()) != 1) break;
            if (!sent) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error != 0 ||
                    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
                    break;
                sent = true;
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            reply.append(chunk, int(got));
        }
    }
    ::close(fd);
    const qint64 took = testlan::NowMs() - start;
    const QJsonObject body = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
    return took <= withinMs && body.value("status").toInt(-1) == 0 &&
                   !body.value("token").toString().isEmpty()
               ? took
               : -1;
}
