/*
 * Draws a time as a strip of black and white blocks and reads it back from a picture. Cells() lays
 * out the blocks for Draw(), and Read() takes them apart in the same order, so the two must change
 * together. Check() is computed on both sides to reject a misread strip.
 */
#include "stampcode.h"

#include <algorithm>
#include <cstring>

namespace kvos {
namespace stampcode {
namespace {
const int kStart[4] = {1, 0, 1, 1};
const int kEnd[4] = {0, 1, 0, 0};
const int kTimeBits = 48;

// XOR of the six low bytes onto a fixed start value: 0x0102 gives 0x5a ^ 0x02 ^ 0x01 = 0x59.
uint8_t Check(uint64_t ms) {
    uint8_t check = 0x5a;
    for (int i = 0; i < 6; ++i) check ^= uint8_t(ms >> (8 * i));
    return check;
}

// The blocks, left to right.
void Cells(uint64_t ms, int* cells) {
    int n = 0;
    for (int bit : kStart) cells[n++] = bit;
    // Highest bit first; bits above the 48th are dropped. 4 + 48 + 8 + 4 blocks fill kCells
    // exactly.
    for (int i = kTimeBits - 1; i >= 0; --i) cells[n++] = int((ms >> i) & 1);
    const uint8_t check = Check(ms);
    for (int i = 7; i >= 0; --i) cells[n++] = (check >> i) & 1;
    for (int bit : kEnd) cells[n++] = bit;
}

int StripHeight(int height) { return std::max(1, height / 8); }
}  // namespace

void Draw(uint64_t ms, uint8_t* top, int width, int height, int bytesPerPixel, std::ptrdiff_t rowStride) {
    if (width < kCells || height < 8) return;
    int cells[kCells];
    Cells(ms, cells);
    for (int y = 0; y < StripHeight(height); ++y) {
        uint8_t* row = top + y * rowStride;
        // At width 1280 each block is 20 pixels wide: x = 19 is still block 0, x = 20 starts block
        // 1.
        for (int x = 0; x < width; ++x)
            std::memset(row + std::ptrdiff_t(x) * bytesPerPixel, cells[x * kCells / width] ? 255 : 0,
                        size_t(bytesPerPixel));
    }
}

bool Read(const uint8_t* top, int width, int height, int bytesPerPixel, std::ptrdiff_t rowStride,
          uint64_t* ms) {
    if (width < kCells || height < 8) return false;
    const int strip = StripHeight(height);
    // The middle half of each block both ways: edges blur under compression and scaling.
    const int y0 = strip / 4, y1 = std::max(y0 + 1, strip * 3 / 4);
    int cells[kCells];
    for (int c = 0; c < kCells; ++c) {
        // At width 1280 block 1 spans 20 to 40 and is sampled from 25 to 35. The max() keeps at
        // least one pixel in narrow blocks.
        const int left = int(int64_t(c) * width / kCells), right = int(int64_t(c + 1) * width / kCells);
        const int x0 = left + (right - left) / 4, x1 = std::max(x0 + 1, right - (right - left) / 4);
        long sum = 0, count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++count) sum += top[y * rowStride + std::ptrdiff_t(x) * bytesPerPixel];
        cells[c] = sum >= 128 * count ? 1 : 0;
    }
    // Cheap test first: a picture without a strip mostly fails at the markers.
    for (int i = 0; i < 4; ++i)
        if (cells[i] != kStart[i] || cells[kCells - 4 + i] != kEnd[i]) return false;
    uint64_t value = 0;
    for (int i = 0; i < kTimeBits; ++i) value = value << 1 | uint64_t(cells[4 + i]);
    int check = 0;
    for (int i = 0; i < 8; ++i) check = check << 1 | cells[4 + kTimeBits + i];
    if (check != Check(value)) return false;
    *ms = value;
    return true;
}
}  // namespace stampcode
}  // namespace kvos
