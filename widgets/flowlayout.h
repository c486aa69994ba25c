#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QStyle>

// Places items left to right at their preferred sizes and wraps to a new row at the right edge.
// A negative spacing asks the parent widget's style (or the parent layout) for it.
class FlowLayout : public QLayout {
public:
    FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QLayoutItem* takeAt(int index) override;

    // QLayout::setMargin is deprecated; callers set one margin for all four sides.
    void setMargin(int margin) { setContentsMargins(margin, margin, margin, margin); }

    int arrangeItems(const QRect& rect, bool testOnly) const;

private:
    int horizontalSpacing() const;
    int verticalSpacing() const;
    int smartSpacing(QStyle::PixelMetric pm) const;
    int commonMargin() const;

    QList<QLayoutItem*> itemList;
    int m_hSpace;
    int m_vSpace;
};
