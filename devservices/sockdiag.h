#pragma once

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <type_traits>

// A question about TCP sockets of `family` for the kernel's socket diagnostics (NETLINK_SOCK_DIAG), as it
// is sent: `flags` beside NLM_F_REQUEST (NLM_F_DUMP for every socket the request's states and id match).
struct TcpDiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;

    TcpDiagRequest(int family, unsigned short flags) : header{}, request{} {
        header.nlmsg_len = sizeof *this;
        header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        header.nlmsg_flags = NLM_F_REQUEST | flags;
        request.sdiag_family = static_cast<__u8>(family);
        request.sdiag_protocol = IPPROTO_TCP;
    }
};

// Where an IPv4 or IPv6 socket address (`Storage`: sockaddr_storage, const or not) keeps its address's bytes
// (4 or 16) and its port's two (network order), as a socket id of the diagnostics has them too.
template <typename Storage>
auto IpPartsOf(Storage& address) {
    using Byte = std::conditional_t<std::is_const_v<Storage>, const char, char>;
    struct Parts {
        Byte* ip;
        size_t size;
        Byte* port;
    };
    Byte* const base = reinterpret_cast<Byte*>(&address);
    if (address.ss_family == AF_INET)
        return Parts{base + offsetof(sockaddr_in, sin_addr), 4, base + offsetof(sockaddr_in, sin_port)};
    return Parts{base + offsetof(sockaddr_in6, sin6_addr), 16, base + offsetof(sockaddr_in6, sin6_port)};
}
