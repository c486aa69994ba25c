#pragma once

#include <string>

// Voice and video chat of the IM SDK: only initialised and cleaned up; calls go through the live SDK.
namespace nim {
bool nim_vchat_init(const std::string& json_extension);
void nim_vchat_cleanup(const std::string& json_extension);
}  // namespace nim
