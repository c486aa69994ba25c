#include "mydialog.h"

#include <QShowEvent>

#include "cuincframelesshelper.h"

myDialog::myDialog(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
    m_framelessHelper = new CUINcFramelessHelper(this);
    m_framelessHelper->Attach(this);
    m_framelessHelper->SetMovable(true);
    m_framelessHelper->SetResizable(true);
    CUINcFramelessHelper::SetBorderWidth(9);
}

myDialog::~myDialog() { m_framelessHelper->Detach(this); }

void myDialog::showEvent(QShowEvent* event) {
    setAttribute(Qt::WA_Mapped);
    // Skips QDialog's handling on purpose: windows place themselves, the toolkit does not centre them
    // over their parent.
    QWidget::showEvent(event);
}
