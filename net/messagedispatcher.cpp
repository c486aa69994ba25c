/*
 * Looks up the message's descriptor pointer and forwards it to that callback.
 */
#include "messagedispatcher.h"

void MessageDispatcher::OnMessage(const google::protobuf::Message& message) const {
    auto it = m_callbacks.find(message.GetDescriptor());
    if (it != m_callbacks.end()) it->second->OnMessage(message);
}
