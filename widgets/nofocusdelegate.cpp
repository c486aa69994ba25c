/*
 * Paints an item as at most a selection fill and its display text, without calling the base paint,
 * so no focus frame, icon or check mark appears.
 */
#include "nofocusdelegate.h"

#include <QPainter>

namespace {
const QColor kSelectionColour(0x1a, 0x6f, 0xe3);
}

NoFocusDelegate::NoFocusDelegate(QObject* parent, bool paintNothing, bool fillOnly)
    : QItemDelegate(parent), m_fillOnly(fillOnly), m_paintNothing(paintNothing) {}

void NoFocusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (m_paintNothing) return;
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, kSelectionColour);
    if (m_fillOnly) return;
    drawDisplay(painter, option, option.rect, index.data(Qt::DisplayRole).toString());
}
