#pragma once

#include <string>

#include "nim_talk_def.h"

// One-to-one messages; acknowledgements and received messages come as nim_zelquor::TalkCallback
// signals.
namespace TalkModule {

void Init();
void Cleanup();
// The message text for SendMsg; the service stamps its time.
std::string CreateTextMessage(const std::string& receiverId, int sessionType, const std::string& clientMsgId,
                              const std::string& text, const nim::MessageSetting& setting);
void SendMsg(const std::string& message);
// A one-to-one picture message with a fresh id: md5, byte size and picture size of the file (0 x 0
// when it is no readable picture, size 0 when it is missing); sent all the same.
void SendImageMessage(std::string receiverId, std::string path, nim::MessageSetting setting);

}  // namespace TalkModule
