#pragma once

// The level of one sound block for the device tests' meters: the mean absolute value of its bytes taken as
// signed 8-bit numbers (0 ... 128, the scale the settings dialog's squares rely on), scaled by a volume of
// 0 ... 100, with a peak that is held and falls by 1 per block.
class LevelMeter {
public:
    int measure(const unsigned char* data, int length, int volume, bool muted);
    static int meanByte(const unsigned char* data, int length);

private:
    unsigned int m_peak = 0;
};
