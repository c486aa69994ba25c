#pragma once

#include <cstddef>

// The emoticon names in the picker's grid order (also its button id order); the code is "[" + name + "]"
// and the compiled-in picture ":/Face/" + code.
extern const char* const kFaceNames[];
constexpr std::size_t kFaceCount = 124;
