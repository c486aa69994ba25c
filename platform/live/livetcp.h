#pragma once

#include <functional>
#include <string>

// A TCP connection to host:port within `timeoutMs`: a non-blocking socket (close-on-exec), or -1 with the
// reason in `error`. `stop`, when given, is asked every 100 ms and ends the wait early.
int ConnectTcp(const std::string& host, int port, int timeoutMs, std::string* error,
               const std::function<bool()>& stop = {});
