#pragma once

// What the road suites read back from the X server: the colour bars a student's video area shows.
#include <QSize>
#include <QString>

#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11testdesk.h"

// Whether the window shows `bars` side by side, upright, in a picture of `source`'s aspect fitted into it
// with the aspect kept, on the row `row` (0 top, 1 bottom) of the picture. `why` says what was seen
// otherwise.
inline bool ShowsBars(Display* display, Window window, const std::vector<unsigned>& bars, const QSize& source,
               double row, QString* why) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        *why = "the video area is not viewable";
        return false;
    }
    const int width = attributes.width, height = attributes.height;
    int fitWidth = width, fitHeight = height;
    if (width * source.height() > height * source.width())
        fitWidth = height * source.width() / source.height();
    else
        fitHeight = width * source.height() / source.width();
    const int left = (width - fitWidth) / 2, top = (height - fitHeight) / 2;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) {
        *why = "the video area cannot be read";
        return false;
    }
    const int count = int(bars.size());
    const int y = top + int(fitHeight * row);
    bool all = true;
    for (int bar = 0; bar < count && all; ++bar) {
        const int x = left + (2 * bar + 1) * fitWidth / (2 * count);
        const unsigned seen = unsigned(XGetPixel(image, x, y)) & 0xffffff;
        if (ColourDistance(seen, bars[size_t(bar)]) > 48) {
            *why = QString("bar %1 at %2,%3 of %4x%5 is %6, not %7")
                       .arg(bar)
                       .arg(x)
                       .arg(y)
                       .arg(width)
                       .arg(height)
                       .arg(seen, 6, 16, QChar('0'))
                       .arg(bars[size_t(bar)], 6, 16, QChar('0'));
            all = false;
        }
    }
    XDestroyImage(image);
    return all;
}

// The pattern camera's eight bars; a fifth of the way down, where upside down would show the grey strip.
const std::vector<unsigned> kCameraBars{0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                        0xff00ff, 0xff0000, 0x0000ff, 0x000000};

// The top-level window `window` belongs to.
inline Window TopLevelOf(Display* display, Window window) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (!parent || parent == root) return window;
        window = parent;
    }
}

