#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QListWidgetItem;
class QVBoxLayout;

namespace Ui {
class myTreeItem;
}

// One foldable group of a myTreeWidget: a header button with an arrow and a title, and a body of rows.
class myTreeItem : public QWidget {
    Q_OBJECT

public:
    myTreeItem(QListWidgetItem* item, QPixmap arrow, QString title, QWidget* parent = nullptr);
    ~myTreeItem() override;

    void addWidget(QWidget* row);
    // Many rows at once, measured once: one by one, each row re-measures all rows before it.
    void addWidgets(const QList<QWidget*>& rows);
    void removeWidget(QWidget* row);
    // Takes every row out of the body; the caller still owns and deletes them.
    void clearWidgets();
    void expandItem();
    void collapseItem();

signals:
    void signal_adjustItemHint(QListWidgetItem* item);

public slots:
    void slot_widgetItemShow();
    void slot_adjustSize();

private:
    friend class myTreeWidget;  // reads the group's list item when the group is added

    QPixmap foldedArrow() const;

    Ui::myTreeItem* ui;
    QVBoxLayout* m_contentLayout;
    QPixmap m_arrow;
    QListWidgetItem* m_listItem;
};
