#pragma once

#include <cstddef>
#include <cstdint>

namespace kvos {

// A wall-clock time in milliseconds drawn as one row of black and white blocks across the top eighth of a
// picture, for measuring how late a picture arrives: a start marker, 48 bits of time, an 8-bit check and
// an end marker, 64 blocks in all. Big blocks and a threshold at mid grey survive H.264 and scaling.
namespace stampcode {
constexpr int kCells = 64;

// `top` is the picture's first row; `rowStride` may be negative (bottom-up pictures). Every channel of a
// block's pixels is set to 0 or 255.
void Draw(uint64_t ms, uint8_t* top, int width, int height, int bytesPerPixel, std::ptrdiff_t rowStride);

// Reads the first channel of each block's middle. False when the markers or the check do not agree.
bool Read(const uint8_t* top, int width, int height, int bytesPerPixel, std::ptrdiff_t rowStride,
          uint64_t* ms);
}  // namespace stampcode

}  // namespace kvos
