#pragma once

#include <QObject>

#include <list>

#include "nim_talk_def.h"

namespace nim_zelquor {

// Turns send acknowledgements and received one-to-one messages (SDK thread) into signals. Windows
// connect with Qt::BlockingQueuedConnection, so the messages of a batch reach them one after the other.
class TalkCallback : public QObject {
    Q_OBJECT
public:
    static TalkCallback* GetInstance() {
        static TalkCallback instance;
        return &instance;
    }

    static void OnSendMsgAckCallback(const nim::SendMessageArc& arc);
    static void OnReceiveMsgCallback(const nim::IMMessage& msg);
    static void OnReceiveMsgsCallback(const std::list<nim::IMMessage>& msgs);

signals:
    void signal_SendMsgAckCallBack(const nim::SendMessageArc& arc);
    void signal_ReceiveMsgAckCallBack(const nim::IMMessage& msg);

private:
    TalkCallback() = default;
};

}  // namespace nim_zelquor
