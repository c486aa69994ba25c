#include "remarkhint.h"

#include <QKeyEvent>
#include <QPushButton>

#include "dialoglooks.h"
#include "ui_remarkhint.h"

RemarkHint::RemarkHint(const UserInfo& info, QWidget* parent)
    : BaseDialog(parent), ui(new Ui::RemarkHint), m_info(info) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->label_2->setContentsMargins(35, 0, 0, 0);
    // The looks the small IM dialogs share.
    for (QWidget* styled : {ui->widget_top, ui->widget_2}) styled->setAttribute(Qt::WA_StyledBackground);
    ui->widget_top->setStyleSheet(QString("QWidget#widget_top{%1}").arg(DialogLooks::titleBar()));
    ui->pushButton_close->setStyleSheet(DialogLooks::closeButton());
    ui->pushButton_ok->setStyleSheet(DialogLooks::greenButton());
    ui->pushButton_cancel->setStyleSheet(DialogLooks::lightButton());

    ui->lineEdit->setText(m_info.alias);
    ui->lineEdit->setFocus();
    connect(ui->pushButton_close, &QPushButton::clicked, this, &RemarkHint::close);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &RemarkHint::close);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &RemarkHint::slot_changeRemark);
}

RemarkHint::~RemarkHint() { delete ui; }

void RemarkHint::slot_changeRemark() {
    emit signal_sendchangeRemark(m_info, ui->lineEdit->text());
    close();
}

void RemarkHint::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        slot_changeRemark();
        return;
    }
    QDialog::keyPressEvent(event);
}
