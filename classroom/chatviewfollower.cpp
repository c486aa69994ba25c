#include "chatviewfollower.h"

#include <QScrollBar>
#include <QTextEdit>

ChatViewFollower::ChatViewFollower(QTextEdit* view) : QObject(view), m_view(view) {
    QScrollBar* bar = view->verticalScrollBar();
    m_atEnd = bar->value() == bar->maximum();
    // A move of the reader's (or one made for the reader) says where the reader is.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_atEnd = value == bar->maximum(); });
    // A new range (the view's height or its text changed) moves nothing by itself: a reader at the end is
    // taken to the new end.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_atEnd && bar->value() != maximum) bar->setValue(maximum);
    });
}
