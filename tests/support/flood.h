#pragma once

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testuser.h"

// A flood child's addresses (from `from` to 127.0.0.1:`port`) and its two pipes: it reports on one and is
// held by the other.
struct FloodLinks {
    sockaddr_in source{}, target{};
    int report[2] = {-1, -1};
    int hold[2] = {-1, -1};
    // False when the pipes cannot be had.
    bool open(const char* from, quint16 port) {
        source.sin_family = target.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::pipe2(report, O_CLOEXEC) != 0) return false;
        if (::pipe2(hold, O_CLOEXEC) == 0) return true;
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    // In the child: closes every file it took from the parent but its ends of the pipes (and the standard
    // ones). A connection the parent closes must end, not live on in the child's copy.
    void keepOnlyPipes() const {
        int keep[] = {report[1], hold[0]};
        if (keep[0] > keep[1]) std::swap(keep[0], keep[1]);
        unsigned from = 3;
        for (int fd : keep) {
            if (unsigned(fd) > from) ::close_range(from, unsigned(fd) - 1, 0);
            from = unsigned(fd) + 1;
        }
        ::close_range(from, ~0u, 0);
    }
};

// Non-blocking TCP connections from `from` to 127.0.0.1:`port`, each sending all of `request` once connected,
// opened and held by a child process of `user` (a caller of its own, whatever its address, where this
// process is root; this process's own user otherwise) until the object goes. reached(): how many got through
// to the server (taken, or taken and closed). The child makes only system calls: it is forked from a process
// with threads.
class Flood {
public:
    Flood(const TestUser& user, const char* from, quint16 port, int count, const QByteArray& request,
          bool untilTaken = false)
        : m_request(request), m_untilTaken(untilTaken), m_polls(size_t(count)) {
        FloodLinks links;
        if (!links.open(from, port)) return;
        const sockaddr_in &source = links.source, &target = links.target;
        int *report = links.report, *hold = links.hold;
        m_child = ::fork();
        if (m_child == 0) {
            links.keepOnlyPipes();
            if (user.dropping && !user.drop()) ::_exit(126);
            const int reached = run(source, target);
            (void)!::write(report[1], &reached, sizeof reached);
            char byte;
            while (::read(hold[0], &byte, 1) != 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        if (m_child > 0 && ::read(report[0], &m_reached, sizeof m_reached) != sizeof m_reached) m_reached = 0;
        ::close(report[0]);
    }
    ~Flood() {
        if (m_hold >= 0) ::close(m_hold);
        if (m_child > 0) ::waitpid(m_child, nullptr, 0);
    }
    int reached() const { return m_reached; }

private:
    int run(const sockaddr_in& source, const sockaddr_in& target) {
        int opened = 0;
        for (pollfd& one : m_polls) {
            one = {::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), POLLOUT, 0};
            if (one.fd < 0) break;
            ++opened;
            if (::bind(one.fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) break;
            ::connect(one.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
        // Each sends its whole request once the connect is through (a large one over several sends, as the
        // server reads it), and is settled once it is sent (`m_untilTaken`: once the server has taken all of
        // it, nothing left unacknowledged) or the server ended it; those the kernel's queue holds back are
        // waited for a while (the services may never take them). Those settled are left out of the poll.
        std::vector<qint64> sent(size_t(opened), -1);  // -1: still connecting
        int reached = 0, settled = 0;
        timespec start{}, now{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (now = start; settled < opened && now.tv_sec - start.tv_sec < 10;
             ::clock_gettime(CLOCK_MONOTONIC, &now)) {
            ::poll(m_polls.data(), nfds_t(opened), 20);
            for (int i = 0; i < opened; ++i) {
                pollfd& one = m_polls[size_t(i)];
                qint64& at = sent[size_t(i)];
                if (one.fd < 0 || (!one.revents && at < m_request.size())) continue;
                bool done = (one.revents & (POLLERR | POLLHUP)) && at >= 0;
                if (at < 0) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    ::getsockopt(one.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    if (error == 0 || error == ECONNRESET || error == EPIPE) ++reached;
                    done = error != 0;
                    at = 0;
                }
                if (!done && at < m_request.size()) {
                    const ssize_t wrote = ::send(one.fd, m_request.constData() + at, size_t(m_request.size() - at),
                                                 MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (wrote > 0) at += wrote;
                    done = wrote < 0 && errno != EAGAIN && errno != EINTR;
                    if (at >= m_request.size()) one.events = 0;  // its end or an error is still told
                }
                int unacknowledged = 0;
                if (!done && at >= m_request.size())
                    done = !m_untilTaken || ::ioctl(one.fd, TIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
                if (!done) continue;
                ++settled;
                one.fd = -one.fd - 1;  // kept open, no longer polled
            }
        }
        return reached;
    }

    const QByteArray m_request;
    const bool m_untilTaken;
    std::vector<pollfd> m_polls;
    pid_t m_child = -1;
    int m_hold = -1;
    int m_reached = 0;
};

// `count` connections from `from` to 127.0.0.1:`port`, held by a child process of `user`: each sends
// `opening` once and then `repeat` over and over, as fast as the server takes it, and never reads a byte of
// what it is sent, until stop() (or the object goes). The child makes only system calls.
class StreamFlood {
public:
    StreamFlood(const TestUser& user, const char* from, quint16 port, int count, const QByteArray& opening,
                const QByteArray& repeat) {
        // Many requests a send, as a client that writes without waiting would.
        QByteArray burst;
        while (burst.size() < 16 * 1024) burst += repeat;
        FloodLinks links;
        if (!links.open(from, port)) return;
        const sockaddr_in &source = links.source, &target = links.target;
        int *report = links.report, *hold = links.hold;
        std::vector<pollfd> polls(size_t(count) + 1);
        std::vector<qint64> offsets(size_t(count), 0);
        m_child = ::fork();
        if (m_child == 0) {
            links.keepOnlyPipes();
            if (user.dropping && !user.drop()) ::_exit(126);
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
                ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
                polls[size_t(i)] = {fd, POLLOUT, 0};
            }
            polls[size_t(count)] = {hold[0], POLLIN, 0};
            qint64 sent = 0;
            // Each connection sends the opening, then the burst from where it left off, for good.
            while (::poll(polls.data(), nfds_t(polls.size()), 1000) >= 0 && !polls[size_t(count)].revents) {
                for (int i = 0; i < count; ++i) {
                    pollfd& one = polls[size_t(i)];
                    if (one.fd < 0 || !one.revents) continue;
                    if (one.revents & (POLLERR | POLLHUP)) {
                        ::close(one.fd);
                        one.fd = -1;
                        continue;
                    }
                    qint64& at = offsets[size_t(i)];
                    const bool opened = at >= opening.size();
                    const QByteArray& data = opened ? burst : opening;
                    const qint64 start = opened ? (at - opening.size()) % burst.size() : at;
                    const ssize_t wrote = ::send(one.fd, data.constData() + start,
                                                 size_t(data.size() - start), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (wrote > 0) {
                        at += wrote;
                        sent += wrote;
                    } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
                        ::close(one.fd);
                        one.fd = -1;
                    }
                }
            }
            (void)!::write(report[1], &sent, sizeof sent);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        m_report = report[0];
    }
    ~StreamFlood() { stop(); }
    // Ends the flood and its connections; the bytes it sent.
    qint64 stop() {
        if (m_child <= 0) return m_sent;
        // A byte, not the pipe's end: a flood's child forked later holds this end too.
        (void)!::write(m_hold, "x", 1);
        ::close(m_hold);
        if (::read(m_report, &m_sent, sizeof m_sent) != sizeof m_sent) m_sent = -1;
        ::close(m_report);
        ::waitpid(m_child, nullptr, 0);
        m_child = -1;
        return m_sent;
    }

private:
    pid_t m_child = -1;
    int m_hold = -1;
    int m_report = -1;
    qint64 m_sent = 0;
};

// Connections from `from` to 127.0.0.1:`port` opened at `perSecond` by a child process of `user`, the
// way a flood of half-finished handshakes comes: each sends the next of `openings` in turn (an empty one:
// nothing) and is then held, its answers read and dropped, until the server ends it. The child stops at
// stop() (or when the object goes), after `maxSeconds`, or with this process, and closes them all.
class PacedFlood {
public:
    struct Counts {
        qint64 opened = 0;   // connects begun
        qint64 failed = 0;   // that did not get through, or no socket for them
        qint64 ended = 0;    // by the server
        qint64 mostHeld = 0; // open at once, at the most
    };

    PacedFlood(const TestUser& user, const char* from, quint16 port, int perSecond,
               const QList<QByteArray>& openings, int maxSeconds = 60)
        : m_openings(openings), m_polls(size_t(perSecond) * 20 + 1), m_sent(m_polls.size()) {
        FloodLinks links;
        if (!links.open(from, port)) return;
        const pid_t parent = ::getpid();
        m_child = ::fork();
        if (m_child == 0) {
            links.keepOnlyPipes();
            if (user.dropping && !user.drop()) ::_exit(126);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            const Counts counts = run(links, perSecond, maxSeconds);
            (void)!::write(links.report[1], &counts, sizeof counts);
            ::_exit(0);
        }
        ::close(links.report[1]);
        ::close(links.hold[0]);
        m_hold = links.hold[1];
        m_report = links.report[0];
    }
    ~PacedFlood() { stop(); }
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
    // In the child: only system calls, in what was made before the fork.
    Counts run(const FloodLinks& links, int perSecond, int maxSeconds) {
        Counts counts;
        // The hold pipe first, then the connections.
        m_polls[0] = {links.hold[0], POLLIN, 0};
        size_t used = 1;
        const qint64 start = Now();
        char scratch[4096];
        for (qint64 ms = 0; !m_polls[0].revents && (ms = (Now() - start) / 1000000) < 1000LL * maxSeconds;) {
            // Those due by now, at the pace.
            for (const qint64 due = perSecond * ms / 1000; counts.opened < due; ++counts.opened) {
                const int fd = used < m_polls.size()
                                   ? ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)
                                   : -1;
                if (fd < 0) {
                    ++counts.failed;
                    continue;
                }
                // The port is picked at the connect, for this server: the flood makes more connections
                // than an address has ports to bind.
                const int on = 1;
                ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&links.source), sizeof links.source) != 0 ||
                    (::connect(fd, reinterpret_cast<const sockaddr*>(&links.target), sizeof links.target) != 0 &&
                     errno != EINPROGRESS)) {
                    ::close(fd);
                    ++counts.failed;
                    continue;
                }
                m_polls[used] = {fd, POLLOUT, 0};
                m_sent[used++] = int(counts.opened % std::max(1, m_openings.size()));
            }
            counts.mostHeld = std::max(counts.mostHeld, qint64(used - 1));
            ::poll(m_polls.data(), nfds_t(used), 5);
            for (size_t i = 1; i < used; ++i) {
                pollfd& one = m_polls[i];
                if (!one.revents) continue;
                bool gone = false;
                if (one.events & POLLOUT) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    ::getsockopt(one.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    if (error != 0) {
                        ++counts.failed;
                        gone = true;
                    } else {
                        const QByteArray opening = m_openings.isEmpty() ? QByteArray() : m_openings.at(m_sent[i]);
                        if (!opening.isEmpty())
                            (void)!::send(one.fd, opening.constData(), size_t(opening.size()),
                                          MSG_NOSIGNAL | MSG_DONTWAIT);
                        one.events = POLLIN;
                    }
                } else {
                    ssize_t got;
                    while ((got = ::recv(one.fd, scratch, sizeof scratch, MSG_DONTWAIT)) > 0) {
                    }
                    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                        ++counts.ended;
                        gone = true;
                    }
                }
                if (!gone) continue;
                ::close(one.fd);
                one.fd = -1;
            }
            // Those gone leave the poll.
            size_t kept = 1;
            for (size_t i = 1; i < used; ++i)
                if (m_polls[i].fd >= 0) {
                    m_polls[kept] = m_polls[i];
                    m_sent[kept++] = m_sent[i];
                }
            used = kept;
        }
        for (size_t i = 1; i < used; ++i) ::close(m_polls[i].fd);
        // Past its time it waits for stop(), which reads its counts.
        char byte;
        while (!m_polls[0].revents && ::read(links.hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        return counts;
    }
    static qint64 Now() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    const QList<QByteArray> m_openings;  // none: each sends nothing
    std::vector<pollfd> m_polls;
    std::vector<int> m_sent;  // which opening each connection sends
    pid_t m_child = -1;
    int m_hold = -1;
    int m_report = -1;
    Counts m_counts;
};
