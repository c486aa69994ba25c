#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

// Loopback TCP ports for servers that tests and benchmarks start (header only: the benchmarks use it
// without the test support library).

// A loopback port held for a server that binds it later: bound with SO_REUSEADDR and never listening, so
// the kernel hands it to no one else (a neighbour's port 0 included) while the server that binds it with
// SO_REUSEADDR may, and a client that connects before that is refused. Let go once the server listens.
class HeldLoopbackPort {
public:
    HeldLoopbackPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~HeldLoopbackPort() { release(); }
    HeldLoopbackPort(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

    int port() const { return m_port; }  // 0 when none could be had
    void release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port that was free a moment ago.
inline int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// True while something listens on the port, read from the kernel's table: a probe connection would be
// taken for a client by a server that accepts only one.
inline bool LoopbackPortListens(int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        char address[64] = {0}, remote[64] = {0};
        unsigned state = 0;
        if (std::sscanf(line.c_str(), "%*d: %63s %63s %x", address, remote, &state) == 3 &&
            std::string(address) == local && state == 0x0A)
            return true;
    }
    return false;
}
