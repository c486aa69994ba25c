#pragma once

#include <string>

// The IM request modules that start-up and shutdown drive, in one place for main.
namespace ClientModule { void Init(); void Cleanup(); }
namespace ChatRoomModule { void Init(); void Cleanup(const std::string& json_extension); }
namespace FriendModule { void Init(); void Cleanup(); }
namespace UserModule { void Init(); void Cleanup(); }
namespace SessionModule { void Init(); void Cleanup(); }
namespace SysMsgModule { void Init(); void Cleanup(); }
namespace TeamModule { void Init(); void Cleanup(); }
namespace TalkModule { void Init(); void Cleanup(); }
