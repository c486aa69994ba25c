#pragma once

#include <QObject>

#include <string>

#include "nim_msglog_def.h"

namespace nim_zelquor {

// Turns history answers of one-to-one conversations (SDK thread) into one signal; isOnline tells the
// service's history from the local one. Chat windows connect with Qt::BlockingQueuedConnection and
// tell their own answers by the id.
class MsgLogCallback : public QObject {
    Q_OBJECT
public:
    static MsgLogCallback* GetInstance() {
        static MsgLogCallback instance;
        return &instance;
    }

    static void OnQueryMsgLogCallback(nim::NIMResCode res_code, const std::string& id,
                                      nim::NIMSessionType to_type, const nim::QueryMsglogResult& result);
    static void OnQueryMsgOnlineCallback(nim::NIMResCode res_code, const std::string& id,
                                         nim::NIMSessionType to_type, const nim::QueryMsglogResult& result);

signals:
    void signal_GetMsgLogByP2PCallBack(const std::string& id, const nim::QueryMsglogResult& result,
                                       bool isOnline);

private:
    MsgLogCallback() = default;
};

}  // namespace nim_zelquor
