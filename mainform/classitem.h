#pragma once

#include <QWidget>

#include "classiteminfo.h"

namespace Ui {
class ClassItem;
}

// One class card of the class lists: cover, title and the live badge. A double click enters the class.
class ClassItem : public QWidget {
    Q_OBJECT
public:
    ClassItem(const zq_mainform::ClassItemInfo& info, QWidget* parent = nullptr);
    ~ClassItem() override;

    // Shows another class in this card (a search row refilled for the next keystroke).
    void setClassInfo(const zq_mainform::ClassItemInfo& info);
    // `unused` is kept for the callers, which pass 0. Status 1 shows the live badge.
    void setClassStatus(int unused, int status);
    const zq_mainform::ClassItemInfo& classInfo() const { return m_roomIdentify; }

    // The shown title of a card: whole up to 15 characters, else 14 and "...".
    static QString shownTitle(const QString& title);

signals:
    void signal_CheckInClassRoom(zq_mainform::ClassItemInfo m_roomIdentify);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Ui::ClassItem* ui;
    zq_mainform::ClassItemInfo m_roomIdentify;
    QString m_defaultIconStyle;  // the form's picture, for a class without one
};
