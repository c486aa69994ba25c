#pragma once

#include <QObject>

#include <cstdint>
#include <list>
#include <string>

#include "nim_chatroom_def.h"

namespace nim {
struct IMImage;
}

namespace nim_zelquor {

// Turns the chat-room callbacks (SDK thread) into signals for the classroom, which connects them with
// Qt::BlockingQueuedConnection. The classroom's control messages (lesson, mute-all, function flags and the
// on-mic messages) also carry the sender's account id as their last argument, so that the classroom can
// ignore the ones that do not come from whom they must; lesson and function-flag messages add the sender's
// member type as the service reports it. A slot may leave those arguments out.
class ChatRoomCallback : public QObject {
    Q_OBJECT
public:
    static ChatRoomCallback* GetInstance() {
        static ChatRoomCallback instance;
        return &instance;
    }

    // Token reply of ChatRoomModule::Enter; the room and the enter's generation are bound at the request.
    static void OnRequestEnterCallback(int64_t room_id, uint64_t generation, int error_code,
                                       const std::string& token);
    static void OnEnterCallback(int64_t room_id, nim_chatroom::NIMChatRoomEnterStep step, int error_code,
                                const nim_chatroom::ChatRoomInfo& info,
                                const nim_chatroom::ChatRoomMemberInfo& my_info);
    static void OnExitCallback(int64_t room_id, int error_code,
                               nim_chatroom::NIMChatRoomExitReason exit_reason);
    static void OnGetMembersCallback(int64_t room_id, int error_code,
                                     const std::list<nim_chatroom::ChatRoomMemberInfo>& members);
    static void OnGetMsgHistoryCallback(int64_t room_id, int error_code,
                                        const std::list<nim_chatroom::ChatRoomMessage>& messages);
    // The receiver of the classroom protocol, for live messages and the texts and pictures of a history.
    static void OnReceiveMsgCallback(int64_t room_id, const nim_chatroom::ChatRoomMessage& result);
    static void OnReceiveNotificationCallback(int64_t room_id,
                                              const nim_chatroom::ChatRoomNotification& notification);
    static void OnSendMsgAckCallback(int64_t room_id, int error_code,
                                     const nim_chatroom::ChatRoomMessage& result);
    static void OnKickMemberCallback(int64_t room_id, int error_code);
    static void OnSetMemberAttributeCallback(int64_t room_id, int error_code,
                                             const nim_chatroom::ChatRoomMemberInfo& member);
    static void OnLinkConditionCallback(int64_t room_id, nim_chatroom::NIMChatRoomLinkCondition condition);
    // Upload of a picture of ChatRoomModule::SendImageMessage; the record, the room and the message's
    // client id (a new one when empty) are bound at the upload.
    static void OnImageUploadCallback(int res_code, const std::string& url, const nim::IMImage& image,
                                      int64_t room_id, const std::string& client_msg_id = std::string());

signals:
    void signal_ChatRoomExitCallBack(int64_t room_id, int error_code,
                                     nim_chatroom::NIMChatRoomExitReason exit_reason);
    void signal_ChatRoomErrorCode(int error_code, std::string& Error_res);
    void signal_ChatRoomInfoCallBack(int error_code, const nim_chatroom::ChatRoomInfo& info,
                                     const nim_chatroom::ChatRoomMemberInfo& my_info);
    // Texts, pictures and flowers end with the message's client id, the same live and in a history.
    void signal_RecivceRoomTextCallBack(const int64_t room_id, const int64_t timeflag,
                                        const std::string& nickname, const std::string& text,
                                        const std::string& msg_id);
    void signal_RecivceRoomImageCallBack(const int64_t room_id, const int64_t timeflag,
                                         const std::string& nickname, const std::string& imageinfo,
                                         const std::string& msg_id);
    void signal_RecivceRoomFlowerCallBack(const int64_t room_id, const std::string& nickname,
                                          const int64_t timeflag, const std::string& msg_id);
    // `nickname` carries the sender's account id.
    void signal_RecivceRoomAllMebTempMuteCallBack(const int64_t room_id, const std::string& nickname,
                                                  bool isMute);
    void signal_RecivceRoomStartLessonCallBack(const int64_t room_id, const std::string& icon,
                                               const std::string& nickname, const std::string& teacher_id,
                                               int sender_type);
    void signal_RecivceRoomOverLessonCallBack(const int64_t room_id, const std::string& sender_id,
                                              int sender_type);
    void signal_ChatRoomMembersCallBack(const int64_t room_id,
                                        const std::list<nim_chatroom::ChatRoomMemberInfo>& infos);
    void signal_ChatRoomFunctionCallBack(const int64_t room_id, int flag, bool status,
                                         const std::string& sender_id, int sender_type);
    void signal_ChatRoomNotifyCallBack(int64_t room_id,
                                       const nim_chatroom::ChatRoomNotification& notification);
    void signal_ChatRoomMicStatusCallBack(int64_t room_id, const bool status, const std::string& sender_id);
    void signal_ChatRoomHandsMicStatusCallBack(int64_t room_id, const bool status, const std::string accid,
                                               const std::string Nick, const std::string& sender_id);
    void signal_ChatRoomMicListCallBack(int64_t room_id,
                                        const std::list<nim_chatroom::ChatRoomMemberInfo>& infos,
                                        const std::string& sender_id);
    void signal_ChatRoomHandsMicSuccStatusCallBack(int64_t room_id, const bool status,
                                                   const std::string accid, const std::string& sender_id);
    void signal_ChatRoomMembEnterCallBack(int64_t room_id, const bool status, const std::string accid,
                                          const std::string nick, const std::string& sender_id);
    void signal_MsgTooMuchCallBack(int64_t room_id);
    // The service's acknowledgement of an own message (200: delivered), or a picture's failed upload:
    // its type, client id and attachment, as sent.
    void signal_ChatRoomSendAck(int64_t room_id, int error_code, int msg_type,
                                const std::string& client_msg_id, const std::string& attach);
    // The room's link as the SDK reports it; after kNIMChatRoomLinkConditionDead the module enters again.
    void signal_ChatRoomLinkConditionCallBack(int64_t room_id,
                                              nim_chatroom::NIMChatRoomLinkCondition condition);
    // Entering the room again (after a lost link or a transient failure) has given up.
    void signal_ChatRoomReEnterFailed(int64_t room_id, int error_code);

private:
    ChatRoomCallback() = default;

    // After a transient failure or a lost link: true when the room will be entered again (or was left),
    // false when the attempts are used up. Not `counted`: the try waited for the IM login to come back.
    static bool EnterAgain(int64_t room_id, int error_code, bool counted = true);
    // An enter that failed for good; when it was an attempt to enter again, the classroom hears it gave up.
    static void EnterEnded(int64_t room_id, int error_code);
    static void ReceiveCustom(int64_t room_id, const nim_chatroom::ChatRoomMessage& message);
    static void ReceiveBody(int64_t room_id, const nim_chatroom::ChatRoomMessage& message);
};

}  // namespace nim_zelquor
