/*
 * Turns a sound block into a meter reading that rises at once and falls slowly, m_peak carrying
 * over between blocks.
 */
#include "levelmeter.h"

#include <cstdlib>

int LevelMeter::meanByte(const unsigned char* data, int length) {
    if (!data || length <= 0) return 0;
    long sum = 0;
    for (int i = 0; i < length; ++i) sum += std::abs(int(static_cast<signed char>(data[i])));
    return int(sum / length);
}

int LevelMeter::measure(const unsigned char* data, int length, int volume, bool muted) {
    const unsigned int level = muted ? 0u : unsigned(float(volume) / 100 * float(meanByte(data, length)));
    if (level > m_peak) m_peak = level;
    // After a 40, steady blocks of 10 read 40, 39 and so on to 12, then 10.
    if (m_peak > level + 1) return int(m_peak--);
    return int(level);
}
