#pragma once

#include <QJsonObject>
#include <QObject>

#include <deque>
#include <memory>
#include <string>

#include "callbackslot.h"
#include "nim_talk_def.h"

namespace nim {
// The registered send acknowledgement (nim_talk_reg_ack_cb).
CallbackSlot<SendMsgAckCallback>& TalkAckSlot();
}  // namespace nim

// Sends one-to-one messages on the SDK thread in the order they were handed over. A picture message
// whose file has no address yet is uploaded to the IM file store first ("url" and "ext" of its
// attachment are filled in), and the messages after it wait for it. A failed upload still sends the
// message, without an address.
class TalkSender : public QObject {
public:
    // SDK thread only: the thread's instance, made on first use.
    static TalkSender* OnThread();

    void Send(const QJsonObject& msg);

private:
    struct Pending {
        QJsonObject msg;
        bool ready = false;
    };

    void Uploaded(const std::shared_ptr<Pending>& pending, int code, const std::string& url);
    void Flush();

    std::deque<std::shared_ptr<Pending>> m_queue;
};
