#pragma once

#include <QItemDelegate>

// Item delegate without a focus frame; selected rows are filled with the program's blue.
// paintNothing: rows are item widgets that paint themselves. fillOnly: the selection, no text.
class NoFocusDelegate : public QItemDelegate {
    Q_OBJECT

public:
    NoFocusDelegate(QObject* parent, bool paintNothing, bool fillOnly);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    bool m_fillOnly;
    bool m_paintNothing;
};
