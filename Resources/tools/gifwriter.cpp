/*
 * Builds the GIF in memory as one growing byte string. The constructor writes the header, colour
 * table and loop block, each addFrame call appends a complete image, and data() returns a copy
 * with the end mark added. Frames therefore appear in the order of the calls, and data() can be
 * called between them without closing the stream.
 */
#include "gifwriter.h"

#include <QtGlobal>

namespace drawkit {

// An index outside 0..255 counts as no transparency and is stored as -1, which addFrame tests.
GifWriter::GifWriter(int w, int h, const std::array<QRgb, 256>& palette, int transparentIndex)
    : m_w(w), m_h(h), m_transparent(transparentIndex >= 0 && transparentIndex < 256 ? transparentIndex : -1) {
    m_out.append("GIF89a");
    word(w);
    word(h);
    m_out.append(char(0xF7));  // global table of 256 entries, 8 bits per primary
    m_out.append(char(0));
    m_out.append(char(0));
    for (const QRgb colour : palette) {
        m_out.append(char(qRed(colour)));
        m_out.append(char(qGreen(colour)));
        m_out.append(char(qBlue(colour)));
    }
    // Loop for ever.
    const char loop[] = {'\x21', '\xFF', '\x0B', 'N', 'E',    'T',    'S',    'C',    'A',   'P',
                         'E',    '2',    '.',    '0', '\x03', '\x01', '\x00', '\x00', '\x00'};
    m_out.append(loop, int(sizeof(loop)));
}

void GifWriter::addFrame(const QImage& frame, int delayCs, const std::function<int(const QColor&)>& index) {
    // Disposal 2 (restore to background) with a transparent entry, otherwise 1 (leave in place).
    const char packed = m_transparent >= 0 ? '\x09' : '\x04';
    const char control[] = {'\x21',
                            '\xF9',
                            '\x04',
                            packed,
                            char(delayCs & 0xff),
                            char((delayCs >> 8) & 0xff),
                            char(m_transparent >= 0 ? m_transparent : 0),
                            '\x00'};
    m_out.append(control, int(sizeof(control)));
    m_out.append(char(0x2C));
    word(0);
    word(0);
    word(m_w);
    word(m_h);
    m_out.append(char(0));
    m_out.append(char(8));  // minimum code size

    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    // Codes are packed lowest bit first. At most 7 bits wait between calls, so 16 are in use at
    // once. Code 256, pushed first, gives the byte 0 and leaves a single 1 bit.
    auto push = [&](int code) {
        bits |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            data.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    int sinceClear = 0;
    push(256);
    for (int y = 0; y < m_h; ++y) {
        for (int x = 0; x < m_w; ++x) {
            // A decoder adds a table entry for each code after the first, starting at 258. After
            // 250 pixels its next free entry is 507, still below 512, where codes would grow to 10
            // bits.
            if (sinceClear == 250) {
                push(256);
                sinceClear = 0;
            }
            push(qBound(0, index(frame.pixelColor(x, y)), 255));
            ++sinceClear;
        }
    }
    push(257);
    if (count > 0) data.append(char(bits & 0xff));
    // Image data goes in blocks of at most 255 bytes, each after its length; 600 bytes become 255,
    // 255 and 90. The zero length after the loop ends them.
    for (int at = 0; at < data.size(); at += 255) {
        const int n = qMin(255, data.size() - at);
        m_out.append(char(n));
        m_out.append(data.constData() + at, n);
    }
    m_out.append(char(0));
}

QByteArray GifWriter::data() const { return m_out + char(0x3B); }

// Low byte first, as GIF requires: 380 becomes 0x7C, 0x01.
void GifWriter::word(int v) {
    m_out.append(char(v & 0xff));
    m_out.append(char((v >> 8) & 0xff));
}

}  // namespace drawkit
