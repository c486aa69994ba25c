#pragma once

#include <QList>
#include <QListWidget>

class QScrollBar;
class myTreeItem;

// A list of foldable groups (myTreeItem), one row per group, each row as high as its group.
// Its own scroll bars stay off; a thin bar of its own shows over the right edge when the groups
// do not fit.
class myTreeWidget : public QListWidget {
    Q_OBJECT

public:
    explicit myTreeWidget(QWidget* parent = nullptr);

    // The caller creates the QListWidgetItem in this list and gives it to the group first.
    void addTreeItem(myTreeItem* item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void slot_adjustItemHint(QListWidgetItem* item);
    void slot_setValue(int value);
    void slot_setRang(int min, int max);
    void slot_setVerValue(int value);

private:
    void updateOuterBar();

    QScrollBar* m_outerBar;
    int m_lastValue;
    int m_step;
    QList<QListWidgetItem*> m_listItems;
};
