#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

// The screen-share controller's arithmetic, kept free of threads and widgets. A capture rectangle is a QRect
// (x, y, width, height) in the source's coordinates; a window rectangle is given by its edges, right and
// bottom exclusive, as the window list reports it.
class ScreenShareGeometry {
public:
    static constexpr int kMinRegionWidth = 320;
    static constexpr int kMinRegionHeight = 240;
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMaxHeight = 1080;
    // The share frame lies this far outside the captured picture.
    static constexpr int kFrameMargin = 5;

    struct Edges {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;

        static Edges of(const QRect& rect) {
            return Edges{rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
        }
        bool operator==(const Edges& o) const {
            return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
        }
        bool operator!=(const Edges& o) const { return !(*this == o); }
    };

    // An area picked on the screen: clipped to the screen, the width a multiple of 8 and the height even.
    // False for what is left narrower than 9 or lower than 3 pixels (the pick is ignored).
    static bool areaCapture(uint x, uint y, uint width, uint height, const QSize& screen, QRect* capture);
    // The area frame after the teacher moved or resized it; false outside 9 ... 1920 x 3 ... 1080.
    static bool changedCapture(uint x, uint y, uint width, uint height, QRect* capture);
    // The encode size set as soon as a window is picked (the first capture settings replace it).
    static QSize windowEncodeSize(const QRect& window, int mode);
    // Share mode 3: the screen region under the window, kept between 320 x 240 and 1920 x 1080. A narrow
    // window keeps its left edge and grows to the right, a short one keeps its bottom edge and grows upwards,
    // even past the screen edge.
    static bool regionCapture(const Edges& window, const QSize& screen, QRect* capture);
    // Share modes 2 and 4: the window's size at the origin; false below 9 x 3.
    static bool contentCapture(const Edges& window, QRect* capture);
    // The rectangle a capture rectangle is kept as until the controller takes it up: an odd width loses 1.
    static QRect pendingRect(int x, int y, int width, int height);
    // The share frame's outer rectangle around a capture of `size` whose top-left corner is `corner`.
    static QRect frameRect(const QPoint& corner, const QSize& size);
};
