// Encodes an animated GIF, which Qt reads but does not write: one global table of 256 colours, looping for
// ever, and LZW data of literal codes only, with a clear code often enough that every code stays 9 bits.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <array>
#include <functional>

namespace drawkit {

class GifWriter {
public:
    // With a `transparentIndex` (0..255), that entry is transparent and each frame is cleared before the
    // next one is shown; without one, each frame stays under the next.
    GifWriter(int w, int h, const std::array<QRgb, 256>& palette, int transparentIndex = -1);

    // A frame of the writer's size, shown for `delayCs` hundredths of a second; `index` maps each pixel to
    // its entry in the table.
    void addFrame(const QImage& frame, int delayCs, const std::function<int(const QColor&)>& index);

    // The whole file.
    QByteArray data() const;

private:
    void word(int v);

    int m_w, m_h;
    int m_transparent;
    QByteArray m_out;
};

}  // namespace drawkit
