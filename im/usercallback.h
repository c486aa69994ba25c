/*
 * Joins static functions, which can be handed to the SDK as plain callbacks, to the signals of one
 * shared object, which windows connect to. A static handler has no object of its own, so it
 * reaches the signals through GetInstance(). Several card queries answer with the same list type,
 * and the separate signals are what tells their answers apart.
 */
#pragma once

#include <QObject>

#include <list>

#include "nim_user_def.h"

namespace nim_zelquor {

// Turns the name-card replies and notices (SDK thread) into signals for the window that asked. Windows
// connect with Qt::BlockingQueuedConnection.
class UserCallback : public QObject {
    Q_OBJECT
public:
    // Made on the first call and kept until the process ends. A QObject belongs to the thread that
    // creates it, so the first call decides its thread.
    static UserCallback* GetInstance() {
        static UserCallback instance;
        return &instance;
    }

    static void OnUserNameCardChangedCallback(const std::list<nim::UserNameCard>& cards);
    static void OnSpecialRelationshipChangedCallback(const nim::SpecialRelationshipChangeEvent& event);
    static void OnGetTeacherCardCallback(const std::list<nim::UserNameCard>& cards);
    static void OnGetStrangerCardCallback(const std::list<nim::UserNameCard>& cards);
    static void OnGetSysMsgSenderCardCallback(const std::list<nim::UserNameCard>& cards);
    static void OnGetUserCardsCallback(const std::list<nim::UserNameCard>& cards);
    static void OnSearchUserCardCallback(const std::list<nim::UserNameCard>& cards);
    static void OnUpdateMyUserNameCardCallback(nim::NIMResCode res_code);

signals:
    void signal_SpecialRelationshipChangedCallBack(const nim::SpecialRelationshipChangeEvent& event);
    void signal_GetUserNameCardCallBack(const std::list<nim::UserNameCard>& cards);
    void signal_GetUserNameCardOnceCallBack(const std::list<nim::UserNameCard>& cards);
    void signal_GetChatRoomTeacherUserNameCardCallBack(const std::list<nim::UserNameCard>& cards);
    void signal_GetStrangerUserCardCallBack(const std::list<nim::UserNameCard>& cards);
    void signal_GetSysMsgSenderUserCardCallBack(const std::list<nim::UserNameCard>& cards);
    void signal_UpdateMyUserNameCardCallBack(nim::NIMResCode res_code);

private:
    UserCallback() = default;
};

}  // namespace nim_zelquor
