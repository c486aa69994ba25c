#include "immodules.h"

// Placeholders until the IM layer lands.
namespace ClientModule { void Init() {} void Cleanup() {} }
namespace ChatRoomModule { void Init() {} void Cleanup(const std::string&) {} }
namespace FriendModule { void Init() {} void Cleanup() {} }
namespace UserModule { void Init() {} void Cleanup() {} }
namespace SessionModule { void Init() {} void Cleanup() {} }
namespace SysMsgModule { void Init() {} void Cleanup() {} }
namespace TeamModule { void Init() {} void Cleanup() {} }
namespace TalkModule { void Init() {} void Cleanup() {} }
