#include "protobuflog.h"

#include <google/protobuf/stubs/logging.h>

#include <mutex>
#include <string>

#include "log.h"

namespace {
void ToClientLog(google::protobuf::LogLevel level, const char* file, int line, const std::string& message) {
    int ours = LOG_ERROR;
    switch (level) {
        case google::protobuf::LOGLEVEL_INFO:
            ours = LOG_NOTE;
            break;
        case google::protobuf::LOGLEVEL_WARNING:
            ours = LOG_WARMING;
            break;
        default:
            break;
    }
    LogWrite(ours, "protobuf: %s (%s:%d)", message.c_str(), file ? file : "?", line);
}
}  // namespace

void RouteProtobufLog() {
    // The library's handler is a plain global: set once, before the io thread decodes anything.
    static std::once_flag routed;
    std::call_once(routed, [] { google::protobuf::SetLogHandler(&ToClientLog); });
}
