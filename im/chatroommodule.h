#pragma once

#include <string>

// Placeholder until this IM area is built.
namespace ChatRoomModule {
void Init();
void Cleanup(const std::string& json_extension);
}  // namespace ChatRoomModule
