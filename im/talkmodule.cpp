/*
 * Registers the callbacks for acknowledgements and received messages, and builds and sends
 * messages. Text takes two steps, CreateTextMessage and then SendMsg with the returned string,
 * while a picture is measured, wrapped and sent in one call. Neither send function returns a
 * result; acknowledgements come through the callback that Init registers.
 */
#include "talkmodule.h"

#include <QFileInfo>
#include <QImageReader>

#include "log.h"
#include "nim_talk.h"
#include "nim_tool.h"
#include "talkcallback.h"

namespace TalkModule {

using nim_zelquor::TalkCallback;

void Init() {
    TalkCallback::GetInstance();  // made here, on the GUI thread, not by the first SDK callback
    LogWrite(LOG_DEBUG, "IM Talk Model Init Begin...");
    nim::nim_talk_reg_ack_cb("", &TalkCallback::OnSendMsgAckCallback);
    nim::nim_talk_reg_receive_cb("", &TalkCallback::OnReceiveMsgCallback);
    nim::nim_talk_reg_receive_msgs_cb("", &TalkCallback::OnReceiveMsgsCallback);
}

void Cleanup() { nim::nim_talk_unreg_cb(); }

std::string CreateTextMessage(const std::string& receiverId, int sessionType, const std::string& clientMsgId,
                              const std::string& text, const nim::MessageSetting& setting) {
    return nim::CreateTextMessage(receiverId, static_cast<nim::NIMSessionType>(sessionType), clientMsgId,
                                  text, setting);
}

void SendMsg(const std::string& message) { nim::nim_talk_send_msg(message, ""); }

void SendImageMessage(std::string receiverId, std::string path, nim::MessageSetting setting) {
    const std::string id = nim::nim_tool_get_uuid();
    const QString file = QString::fromStdString(path);
    // Only the header is read: the size needs no decoding and no GUI.
    QImageReader reader(file);
    // A default QSize is -1 x -1 and so invalid; the isValid() checks below turn it into 0 x 0
    // instead of sending negative sizes.
    const QSize size = reader.canRead() ? reader.size() : QSize();
    nim::IMImage image;
    image.md5_ = nim::nim_tool_get_file_md5(path);
    // isFile() is false for a folder too, which therefore also gives size 0.
    image.size_ = QFileInfo(file).isFile() ? QFileInfo(file).size() : 0;
    image.width_ = size.isValid() ? size.width() : 0;
    image.height_ = size.isValid() ? size.height() : 0;
    const std::string message =
        nim::CreateImageMessage(receiverId, nim::kNIMSessionTypeP2P, id, image, path, setting);
    nim::nim_talk_send_msg(message, "");
}

}  // namespace TalkModule
