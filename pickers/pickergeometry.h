#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

// The area selector's and the window picker's arithmetic, kept free of widgets. A selection or a window
// rectangle is a QRect whose x + width and y + height are the exclusive right and bottom edges.
class PickerGeometry {
public:
    static constexpr int kMinWidth = 320;
    static constexpr int kMinHeight = 240;
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMaxAreaHeight = 1080;
    static constexpr int kMaxWindowHeight = 1920;

    // The limit warning for a size, empty when it lies within 320 x 240 ... 1920 x maxHeight.
    static QString sizeWarning(int width, int height, int maxHeight);
    // 320 x 240 ... 1920 x 1920: a window that can be locked or double-clicked.
    static bool windowAcceptable(int width, int height);

    // Area selector. What a left press at `point` starts: 1 draw a new selection (there is none), 2 move
    // it, 3 resize it, 0 nothing.
    static int pressMode(const QRect& committed, const QPoint& point);
    static Qt::CursorShape selectionCursor(const QRect& committed, const QPoint& point);
    // A new selection dragged from `press` to `current`.
    static QRect dragSelection(const QPoint& press, const QPoint& current, const QSize& screen);
    // Moving the committed selection; at a screen edge the committed selection and the press point follow
    // the mouse, so moving back leaves the edge at once.
    static QRect moveSelection(QRect* committed, QPoint* press, const QPoint& current, const QSize& screen);
    // Resizing by the edges whose bands held the press point.
    static QRect resizeSelection(const QRect& committed, const QPoint& press, const QPoint& current,
                                 const QSize& screen);
    // Where the size box and the button bar go for a selection.
    static QPoint sizeBoxPos(const QRect& selection, const QSize& sizeBox);
    static QPoint barPos(const QRect& selection, const QSize& bar, const QSize& screen);
    // A box at the mouse, flipped to the other side of the point near the right or bottom screen edge.
    static QPoint followPos(const QPoint& point, const QSize& box, const QSize& screen);

    // Window picker. A window's rectangle limited to the screen.
    static QRect clipWindow(const QRect& window, const QSize& screen);
    // The corner brackets around a hovered rectangle: corners (x1, y1), (x2, y2) and the arms' inner ends.
    struct Brackets {
        int x1, y1, x2, y2;
        int ax1, ay1, ax2, ay2;
    };
    static Brackets brackets(const QRect& hovered, const QSize& screen);
    // The button bar in the hovered rectangle's bottom-right corner.
    static QPoint windowBarPos(const QRect& hovered, const QSize& bar, const QSize& screen);
};
