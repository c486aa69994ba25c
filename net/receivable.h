#pragma once

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// The party SvrClient reports to. Every call arrives on the client's io thread.
class Receivable {
public:
    // The connection is up and the signature packet was written.
    virtual void OnConnected() = 0;
    // One decoded message.
    virtual void OnMessage(const google::protobuf::Message& message) = 0;
    // A connection failure the client no longer retries: 1100, 1101, 1103 or 1106.
    virtual void OnError(int code) = 0;
    virtual ~Receivable() = default;
};
