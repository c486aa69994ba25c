#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <map>
#include <memory>

#include "callbackt.h"

// Routes each decoded message to the one callback registered for its exact type. Filled before the
// first connect and only read afterwards, on the client's io thread.
class MessageDispatcher {
public:
    // Replaces any callback stored for Msg before.
    template <typename Msg>
    void RegisterCallback(std::function<void(const Msg&)> function) {
        m_callbacks[Msg::descriptor()] = std::make_shared<CallbackT<Msg>>(std::move(function));
    }

    // Unregistered types are ignored.
    void OnMessage(const google::protobuf::Message& message) const;

private:
    std::map<const google::protobuf::Descriptor*, std::shared_ptr<Callback>> m_callbacks;
};
