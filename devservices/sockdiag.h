#pragma once

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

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
