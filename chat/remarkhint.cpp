/*
 * Lets the user edit a friend's remark. The field starts with the alias from the dialog's own copy
 * of the record, and OK or Enter emits that copy with the typed text and closes. The close and
 * cancel buttons emit nothing.
 */
#include "remarkhint.h"

#include <QKeyEvent>
#include <QPushButton>

#include "dialogframe.h"
#include "ui_remarkhint.h"

RemarkHint::RemarkHint(const UserInfo& info, QWidget* parent)
    : BaseDialog(parent), ui(new Ui::RemarkHint), m_info(info) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->label_2->setContentsMargins(35, 0, 0, 0);
    ui->widget_2->setAttribute(Qt::WA_StyledBackground);
    DialogFrame::applyLooks(ui->widget_top, ui->pushButton_close, ui->pushButton_ok, ui->pushButton_cancel);

    ui->lineEdit->setText(m_info.alias);
    ui->lineEdit->setFocus();
    connect(ui->pushButton_close, &QPushButton::clicked, this, &RemarkHint::close);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &RemarkHint::close);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &RemarkHint::slot_changeRemark);
}

RemarkHint::~RemarkHint() { delete ui; }

void RemarkHint::slot_changeRemark() {
    // An empty field is sent too. The record goes out by non-const reference, so a directly
    // connected slot can alter m_info.
    emit signal_sendchangeRemark(m_info, ui->lineEdit->text());
    close();
}

void RemarkHint::keyPressEvent(QKeyEvent* event) {
    // Returning here keeps Enter from QDialog, which would click a default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        slot_changeRemark();
        return;
    }
    QDialog::keyPressEvent(event);
}
