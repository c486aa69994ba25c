#include "chatroommodule.h"

namespace ChatRoomModule {
void Init() {}
void Cleanup(const std::string&) {}
}  // namespace ChatRoomModule
