#pragma once

#include <QObject>

#include <list>

#include "nim_sysmsg_def.h"

namespace nim_zelquor {

// Turns incoming system messages and query answers (SDK thread) into signals. Windows connect with
// Qt::BlockingQueuedConnection.
class SysMsgCallback : public QObject {
    Q_OBJECT
public:
    static SysMsgCallback* GetInstance() {
        static SysMsgCallback instance;
        return &instance;
    }

    static void OnReceiveSysmsgCallback(const nim::SysMessage& msg);
    static void OnQueryMsgCallback(int count, int unread_count, const std::list<nim::SysMessage>& result);

signals:
    void signal_ReceiveSysmsgCallBack(const nim::SysMessage& msg);
    void signal_QueryMsgCallBack(int unread_count, const std::list<nim::SysMessage>& result);

private:
    SysMsgCallback() = default;
};

}  // namespace nim_zelquor
