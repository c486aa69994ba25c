/*
 * Opens a TCP connection by trying a host's addresses in turn, and returns a non-blocking socket
 * that the caller must close, or -1 with a message. ConnectTcp() resolves the name and passes the
 * list to ConnectTcpAny(), which leaves a connect under way to WaitConnected(). The time limit
 * starts after the name is resolved, so a slow lookup comes on top of it.
 */
#include "livetcp.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {
const int kStopCheckMs = 100;

// Waits for the connect under way on `fd`: 0 when it is made, else the errno that ended it.
int WaitConnected(int fd, int timeoutMs, const std::function<bool()>& stop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stop && stop()) return ECANCELED;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return ETIMEDOUT;
        pollfd p = {fd, POLLOUT, 0};
        // With a stop function the wait is cut into slices of at most 100 ms, so that a stop is
        // noticed soon.
        const int ready = poll(&p, 1, stop ? int(std::min<long long>(left, kStopCheckMs)) : int(left));
        if (ready < 0 && errno != EINTR) return errno;
        if (ready <= 0) continue;
        // A socket turns writable when its connect fails as well; SO_ERROR tells which, with 0 for
        // success.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return errno;
        return soError;
    }
}
}  // namespace

int ConnectTcp(const std::string& host, int port, int timeoutMs, std::string* error,
               const std::function<bool()>& stop) {
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (port <= 0 || port > 65535 || getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 ||
        !found) {
        if (error) *error = "cannot resolve " + host + ":" + service;
        return -1;
    }
    const int fd = ConnectTcpAny(found, host + ":" + service, timeoutMs, error, stop);
    freeaddrinfo(found);
    return fd;
}

int ConnectTcpAny(const addrinfo* addresses, const std::string& name, int timeoutMs, std::string* error,
                  const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int count = 0;
    for (const addrinfo* a = addresses; a; a = a->ai_next) ++count;
    // Reported when the list is empty.
    int failure = EADDRNOTAVAIL;
    // The count falls with each address: of 3000 ms for three, the first gets 1000, and if it
    // fails after 200 the second gets 2800 / 2 = 1400.
    for (const addrinfo* a = addresses; a; a = a->ai_next, --count) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            failure = ETIMEDOUT;
            break;
        }
        // Each address left gets its share of the time, so one that never answers leaves time for the rest.
        const int share = int(std::max<long long>(1, left / count));
        // Non-blocking, so that connect() returns at once with EINPROGRESS and the share can be
        // kept.
        int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        failure = fd < 0 ? errno : 0;
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0)
            failure = errno == EINPROGRESS ? WaitConnected(fd, share, stop) : errno;
        if (failure == 0) return fd;
        if (fd >= 0) close(fd);
        // A stop ends the whole attempt, while other failures move on to the next address; the
        // message names the last one.
        if (failure == ECANCELED) break;
    }
    if (error) *error = "cannot connect to " + name + " (" + std::strerror(failure) + ")";
    return -1;
}
