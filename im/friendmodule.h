#pragma once

// Placeholder until this IM area is built.
namespace FriendModule {
void Init();
void Cleanup();
}  // namespace FriendModule
