#pragma once

#include <string>

// Tools of the IM SDK; synchronous.
namespace nim {
// A fresh id: 32 lowercase hexadecimal digits.
std::string nim_tool_get_uuid();
// MD5 of the file's content as 32 lowercase hexadecimal digits; empty when it cannot be read.
std::string nim_tool_get_file_md5(const std::string& file_path);
}  // namespace nim
