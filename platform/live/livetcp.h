#pragma once

#include <functional>
#include <string>

struct addrinfo;

// A TCP connection to host:port within `timeoutMs`: a non-blocking socket (close-on-exec), or -1 with the
// reason in `error`. `stop`, when given, is asked every 100 ms and ends the wait early. A host name with
// several addresses is tried at each in turn, so one that is down or unreachable does not hide the others.
int ConnectTcp(const std::string& host, int port, int timeoutMs, std::string* error,
               const std::function<bool()>& stop = {});
// The same over resolved addresses; `name` is what the error says.
int ConnectTcpAny(const addrinfo* addresses, const std::string& name, int timeoutMs, std::string* error,
                  const std::function<bool()>& stop = {});
