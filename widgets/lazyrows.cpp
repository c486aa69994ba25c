/*
 * Keeps a small pool of row widgets and moves them to whichever result rows are visible.
 * Scrolling, resizing, showing and moves of the enclosing widgets all end in placeRows, which
 * works out the visible index range and refills only slots whose index changed. m_rows and m_shown
 * run in parallel and must grow together. The pool grows when more rows come into view and does
 * not shrink.
 */
#include "lazyrows.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>

LazyRows::LazyRows(QAbstractScrollArea* area, Make make, Fill fill, QWidget* parent)
    : QWidget(parent), m_area(area), m_make(std::move(make)), m_fill(std::move(fill)) {
    setFixedHeight(0);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(false); });
    area->viewport()->installEventFilter(this);
}

void LazyRows::setCount(int count) {
    m_count = qMax(0, count);
    // The height comes first because viewRect clips to this widget's rectangle; the refill then
    // replaces contents even where a slot keeps its index.
    setFixedHeight(m_count == 0 ? 0 : m_count * rowHeight());
    placeRows(true);
}

QList<QWidget*> LazyRows::rowsInView() const {
    QList<QPair<int, QWidget*>> shown;
    for (int k = 0; k < m_rows.size(); ++k)
        if (m_shown[k] >= 0) shown.append({m_shown[k], m_rows[k]});
    // Slots are not in result order: with four slots, rows 7 to 10 sit in slots 3, 0, 1, 2.
    std::sort(shown.begin(), shown.end(),
              [](const QPair<int, QWidget*>& a, const QPair<int, QWidget*>& b) { return a.first < b.first; });
    QList<QWidget*> rows;
    for (const auto& s : shown) rows.append(s.second);
    return rows;
}

int LazyRows::indexOf(const QWidget* row) const {
    const int k = m_rows.indexOf(const_cast<QWidget*>(row));
    return k < 0 ? -1 : m_shown[k];
}

// The result is kept for good, so setRowsKeepTheirSize must be called before the first
// measurement. The measured widget joins the pool as a free slot.
int LazyRows::rowHeight() {
    if (m_rowHeight == 0) {
        // Measured once on a row of its own, as a box layout would size it.
        QWidget* row = m_make();
        row->setParent(this);
        row->hide();
        m_rows.append(row);
        m_shown.append(-1);
        m_rowWidth = row->width();
        m_rowHeight = qMax(
            1, m_keepSize ? row->height()
                          : qBound(row->minimumHeight(), row->sizeHint().height(), row->maximumHeight()));
    }
    return m_rowHeight;
}

bool LazyRows::event(QEvent* event) {
    const bool done = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) m_watched = false;
    // Shown (its group unfolded) or resized: other rows may be in view now.
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) placeRows(false);
    return done;
}

bool LazyRows::eventFilter(QObject* watched, QEvent* event) {
    // The view resized, or a holder between it and this body moved (the view places its groups anew
    // when their heights change).
    if ((watched == m_area->viewport() && event->type() == QEvent::Resize) ||
        (watched != m_area->viewport() && event->type() == QEvent::Move))
        placeRows(false);
    return QWidget::eventFilter(watched, event);
}

QRect LazyRows::viewRect() {
    QWidget* viewport = m_area->viewport();
    // A folded group or a body outside the viewport gives an empty rectangle, and placeRows then
    // hides its rows.
    if (!viewport->isAncestorOf(this) || !isVisibleTo(viewport)) return {};
    if (!m_watched) {
        for (QWidget* holder = parentWidget(); holder && holder != viewport; holder = holder->parentWidget())
            holder->installEventFilter(this);
        m_watched = true;
    }
    // The viewport's area in this body's coordinates: scrolled by 300 with a view 200 high, it
    // spans 300 to 499, which at row height 40 means rows 7 to 12.
    return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()) & rect();
}

void LazyRows::placeRows(bool refill) {
    // This empty range stays when nothing is in view, so no slot is wanted and the modulo below is
    // not reached with an empty pool.
    int first = 0, last = -1;
    const QRect view = m_count > 0 ? viewRect() : QRect();
    if (!view.isEmpty()) {
        const int h = rowHeight();
        first = qBound(0, view.top() / h, m_count - 1);
        last = qBound(0, view.bottom() / h, m_count - 1);
    }
    while (m_rows.size() < last - first + 1) {
        QWidget* row = m_make();
        row->setParent(this);
        row->hide();
        m_rows.append(row);
        m_shown.append(-1);
    }
    const int n = m_rows.size();
    QVector<int> wanted(n, -1);
    // The pool has at least as many slots as visible rows, so no two share one. Scrolling four
    // slots from rows 7-10 to 8-11 changes slot 3 alone, from 7 to 11.
    for (int i = first; i <= last; ++i) wanted[i % n] = i;
    for (int k = 0; k < n; ++k) {
        QWidget* row = m_rows[k];
        const int i = wanted[k];
        if (i < 0) {
            if (m_shown[k] >= 0) row->hide();
            m_shown[k] = -1;
            continue;
        }
        if (refill || m_shown[k] != i) m_fill(row, i);
        const int w = m_keepSize ? qMin(m_rowWidth, width())
                                 : qBound(row->minimumWidth(), width(), row->maximumWidth());
        row->setGeometry((width() - w) / 2, i * m_rowHeight, w, m_rowHeight);
        if (m_shown[k] < 0) row->show();
        m_shown[k] = i;
    }
}
