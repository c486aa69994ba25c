/*
 * Shows one class from a stored copy of its info, hands that copy out on a double click, and swaps
 * its style sheet as the pointer enters and leaves.
 */
#include "liveclassitem.h"

#include "ui_liveclassitem.h"

LiveClassItem::LiveClassItem(const zq_mainform::ClassItemInfo& info, QWidget* parent)
    : QWidget(parent), ui(new Ui::LiveClassItem), m_info(info) {
    ui->setupUi(this);
    // The card's own style sheet draws its frame.
    setAttribute(Qt::WA_StyledBackground);
    ui->label_className->setText(info.CourseName + info.ClassName + QString::fromUtf8("班"));
    ui->label_classIcon->setHeadImage(info.icon, true);
}

LiveClassItem::~LiveClassItem() { delete ui; }

void LiveClassItem::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    emit signal_liveClassShow(m_info);
}

// setStyleSheet replaces the card's whole sheet, and a sheet without a selector also reaches the
// child widgets.
void LiveClassItem::enterEvent(QEvent* event) {
    setStyleSheet("border-image:url(:/MainFormN/Resources/MainFormN/choose.png);");
    QWidget::enterEvent(event);
}

void LiveClassItem::leaveEvent(QEvent* event) {
    setStyleSheet("border-image:none;");
    ui->widget_content->setStyleSheet("border-image:none;");
    QWidget::leaveEvent(event);
}
