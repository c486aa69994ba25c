#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kvos {

// Where a requested capture area meets the screen. X refuses (BadMatch) any grab that reaches past the
// root window, so only `source` is read from the screen and the rest of the frame is filled.
struct GrabClip {
    QRect source;          // the on-screen part, in screen coordinates; empty when the area misses the screen
    QPoint offset;         // where `source` lands inside the frame
    bool clipped = false;  // the area is not wholly on the screen

    static GrabClip compute(const QRect& area, const QSize& screen);
};

}  // namespace kvos
