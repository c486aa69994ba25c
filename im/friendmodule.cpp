#include "friendmodule.h"

namespace FriendModule {
void Init() {}
void Cleanup() {}
}  // namespace FriendModule
