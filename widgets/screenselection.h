#pragma once

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>

// The rules of the region screenshot tool without its window: the interaction state, the selection
// drawn from its points, the handles, the clamps, the info box and the file names.
//
// States: 0 nothing selected, 1 first drag, 2 chosen, 4 moving, 5 move released, 6 resizing by a handle,
// 7 resize released; 5 and 7 are committed by the next paint. Handle codes go clockwise from the
// top-left corner: 1 top-left, 2 top-middle, 3 top-right, 4 right-middle, 5 bottom-right, 6 bottom-middle,
// 7 bottom-left, 8 left-middle; 0 none.
class ScreenSelection {
public:
    static constexpr int kInfoWidth = 100;
    static constexpr int kInfoHeight = 50;

    // The rectangle spanned by two points: the right-most and bottom-most point lie just outside it.
    static QRect rectFrom(const QPoint& a, const QPoint& b);

    void setDesktopSize(int width, int height);
    void reset();

    // Mouse steps, in the tool's (= screen) coordinates.
    void press(const QPoint& at);
    // True when the drawing changed.
    bool move(const QPoint& at);
    bool release(const QPoint& at);

    // What the paint does: the selected rectangle becomes the current one and the handles follow it,
    // in the drawing states; then a released move or resize is committed. Returns whether anything is
    // drawn over the veil.
    bool paintStep();
    void commitReleased();

    // The rectangle as it is drawn now.
    QRect currentRect() const;
    int hitHandle(const QPoint& at) const;
    bool inside(const QPoint& at) const;
    Qt::CursorShape cursorAt(const QPoint& at) const;
    // States in which a selection is shown and can be confirmed by a double click.
    bool canFinish() const { return m_state == 2 || m_state == 5 || m_state == 7; }

    int state() const { return m_state; }
    int handleCode() const { return m_handleCode; }
    QRect selected() const { return m_selected; }
    // The eight squares: top-left, top-right, bottom-left, bottom-right, top-middle, bottom-middle,
    // left-middle, right-middle.
    const QRect* handles() const { return m_handles; }

    // Beside the selection's right edge, level with its top, or above it when there is room.
    QRect infoBoxRect() const;
    QString infoText() const;
    // The tool bar's top-left: right edges aligned, one pixel below the selection.
    QPoint toolBarPos(int toolBarWidth) const;

    // A confirmed screenshot's path in `dir`: "ZQimage<yyyyMMddhhmmss>.png", "-1", "-2", ... added before
    // the suffix while a file of that name exists, so two in one second do not overwrite each other.
    static QString confirmPath(const QString& dir, const QDateTime& now);
    // A save-as answer gets ".png" unless it holds that text anywhere.
    static QString saveAsName(const QString& answer);

private:
    QRect movedRect() const;
    QRect resizedRect() const;
    void computeHandles();

    int m_state = 0;
    int m_handleCode = 0;
    QPoint m_begin, m_end;
    QPoint m_moveBegin, m_moveEnd;
    QRect m_selected;
    QRect m_handles[8];
    int m_desktopWidth = 0;
    int m_desktopHeight = 0;
};
