#pragma once

#include <google/protobuf/message.h>

#include <functional>
#include <utility>

#include "callback.h"

// The handler of one response type: the message arrives downcast to its generated class.
template <typename Msg>
class CallbackT : public Callback {
public:
    using Function = std::function<void(const Msg&)>;

    explicit CallbackT(Function function) : m_function(std::move(function)) {}

    void OnMessage(const google::protobuf::Message& message) override {
        const Msg* typed = dynamic_cast<const Msg*>(&message);
        if (typed && m_function) m_function(*typed);
    }

private:
    Function m_function;
};
