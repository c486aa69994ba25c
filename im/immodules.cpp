/*
 * Passes start-up and shutdown on to the IM modules.
 */
#include "immodules.h"

void InitIMModules() {
    ClientModule::Init();
    ChatRoomModule::Init();
    FriendModule::Init();
    UserModule::Init();
    SessionModule::Init();
    SysMsgModule::Init();
    TeamModule::Init();
    TalkModule::Init();
}

// ClientModule and ChatRoomModule start first and end last; the six others keep their start-up
// order.
void CleanupIMModules() {
    FriendModule::Cleanup();
    UserModule::Cleanup();
    SessionModule::Cleanup();
    SysMsgModule::Cleanup();
    TeamModule::Cleanup();
    TalkModule::Cleanup();
    ChatRoomModule::Cleanup("");
    ClientModule::Cleanup();
}
