#pragma once

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// One response handler as MessageDispatcher stores it, whatever its message type.
class Callback {
public:
    virtual ~Callback() = default;
    virtual void OnMessage(const google::protobuf::Message& message) = 0;
};
