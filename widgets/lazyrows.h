#pragma once

#include <QList>
#include <QVector>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;

// A body of equal rows that is as high as all of them but has widgets only for the rows in view of a
// scroll area: a thousand rows made, shown and laid out at every change would cost far more than the
// few the user sees. Rows scrolled into view take over the widgets of the rows scrolled out.
class LazyRows : public QWidget {
    Q_OBJECT

public:
    using Make = std::function<QWidget*()>;
    // Shows result `index` in a widget made by Make.
    using Fill = std::function<void(QWidget*, int index)>;

    LazyRows(QAbstractScrollArea* area, Make make, Fill fill, QWidget* parent = nullptr);

    // The result changed: the body takes the height of `count` rows and the rows in view are filled again.
    void setCount(int count);
    int count() const { return m_count; }
    // Rows keep the size Make gave them (at most the body's width) instead of taking the body's width and
    // their size hint's height.
    void setRowsKeepTheirSize(bool keep) { m_keepSize = keep; }
    // Row widgets of the result rows in view, in result order.
    QList<QWidget*> rowsInView() const;
    // Result index a row widget shows, or -1.
    int indexOf(const QWidget* row) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeRows(bool refill);
    QRect viewRect();
    int rowHeight();

    QAbstractScrollArea* m_area;
    Make m_make;
    Fill m_fill;
    int m_count = 0;
    int m_rowHeight = 0;
    int m_rowWidth = 0;  // kept size only
    bool m_keepSize = false;
    bool m_watched = false;  // holders up to the viewport watched for moves
    QList<QWidget*> m_rows;  // slot k % size holds result row k
    QVector<int> m_shown;    // result index each slot shows, -1 for none
};
