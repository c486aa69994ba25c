/*
 * Lays out items in wrapping rows, where the height depends on the width given. One routine,
 * arrangeItems, does both jobs: heightForWidth runs it as a dry run to measure, and setGeometry
 * runs it to place the items, so the two cannot disagree. Spacing is resolved in steps: the
 * layout's own value, then the parent's, then the item's style.
 */
#include "flowlayout.h"

#include <QApplication>
#include <QWidget>

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing) : m_hSpace(hSpacing), m_vSpace(vSpacing) {
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout() {
    // Only the layout items go; the widgets belong to their parent widget.
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { itemList.append(item); }

int FlowLayout::horizontalSpacing() const {
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const {
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrangeItems(QRect(0, 0, width, 0), true); }

int FlowLayout::count() const { return itemList.size(); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < itemList.size() ? itemList.at(index) : nullptr;
}

// Returns null outside the list, which is also what ends the destructor's loop.
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < itemList.size() ? itemList.takeAt(index) : nullptr;
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
    QSize size(-1, -1);
    // The widest item sets the minimum width, since wrapping can bring a row down to a single
    // item; the height needed at a given width comes from heightForWidth.
    for (const QLayoutItem* item : itemList) size = size.expandedTo(item->minimumSize());
    const int margin = commonMargin();
    return size + QSize(2 * margin, 2 * margin);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrangeItems(rect, false);
}

int FlowLayout::arrangeItems(const QRect& rect, bool testOnly) const {
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(+left, +top, -right, -bottom);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;

    for (QLayoutItem* item : itemList) {
        QWidget* wid = item->widget();
        // Spacer and nested-layout items have no widget of their own: ask the application's style.
        QStyle* style = wid ? wid->style() : QApplication::style();
        int spaceX = horizontalSpacing();
        if (spaceX == -1)
            spaceX = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1)
            spaceY = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);

        // Example: a row 100 wide starting at 0 has right() 99. With items 45 by 20 and spacings
        // of 10 and 5, the first goes to x 0 and the second to 55, whose last pixel 99 still fits.
        // The third would start at 110, so it moves to x 0, y 25.
        const QSize hint = item->sizeHint();
        // lineHeight is 0 until a row has an item, so an item wider than the row stays where it is
        // instead of wrapping forever downwards from an empty row.
        int nextX = x + hint.width() + spaceX;
        // The last pixel the item covers is x + width - 1; it wraps only when that passes the edge.
        if (x + hint.width() - 1 > effective.right() && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly) item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // y already contains the top margin, so only the bottom one is added; taking off rect.y()
    // gives a height that does not depend on position.
    return y + lineHeight - rect.y() + bottom;
}

// Returns -1 without a parent, which arrangeItems takes as the sign to ask the item's style.
int FlowLayout::smartSpacing(QStyle::PixelMetric pm) const {
    QObject* parent = this->parent();
    if (!parent) return -1;
    if (parent->isWidgetType()) {
        auto* pw = static_cast<QWidget*>(parent);
        return pw->style()->pixelMetric(pm, nullptr, pw);
    }
    return static_cast<QLayout*>(parent)->spacing();
}

int FlowLayout::commonMargin() const {
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    return (left == top && top == right && right == bottom) ? left : -1;
}
