#include "remarkhint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogframe.h"
#include "dialoglooks.h"

RemarkHint::RemarkHint(const UserInfo& info, QWidget* parent) : BaseDialog(parent), m_info(info) {
    setObjectName("RemarkHint");
    setWindowTitle(QStringLiteral("修改备注"));
    setWindowIcon(QIcon(":/Login/Resources/Login/Login_logo.png"));
    setFixedSize(332, 157);
    QWidget* body = DialogFrame::body(this);
    body->setFixedSize(310, 135);
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    const DialogFrame::TitleBar top =
        DialogFrame::titleBar(body, "label", QStringLiteral("修改备注姓名"), true, QMargins(10, 0, 10, 0));
    QPushButton* closeButton = top.close;

    auto* lower = new QWidget(body);
    lower->setObjectName("widget_2");
    lower->setFixedSize(310, 105);
    lower->setAttribute(Qt::WA_StyledBackground);
    lower->setStyleSheet(
        "QWidget#widget_2{background:#fdfdfd;border-bottom-left-radius:6px;"
        "border-bottom-right-radius:6px;}");
    auto* lowerColumn = new QVBoxLayout(lower);
    lowerColumn->setContentsMargins(0, 0, 0, 0);
    auto* prompt = new QLabel(QStringLiteral("请输入备注姓名："), lower);
    prompt->setObjectName("label_2");
    prompt->setStyleSheet("font-size:12px;");
    prompt->setContentsMargins(35, 0, 0, 0);
    lowerColumn->addWidget(prompt);
    m_edit = new QLineEdit(lower);
    m_edit->setObjectName("lineEdit");
    m_edit->setFixedSize(240, 25);
    m_edit->setStyleSheet("font-size:12px;border:1px solid #d1d1d2;border-radius:2px;");
    auto* editRow = new QHBoxLayout;
    editRow->addSpacing(35);
    editRow->addWidget(m_edit);
    editRow->addStretch();
    lowerColumn->addLayout(editRow);
    lowerColumn->addStretch();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addSpacing(152);
    auto* ok = new QPushButton(QStringLiteral("确定"), lower);
    ok->setObjectName("pushButton_ok");
    ok->setFixedSize(56, 23);
    ok->setStyleSheet(DialogLooks::greenButton());
    auto* cancel = new QPushButton(QStringLiteral("取消"), lower);
    cancel->setObjectName("pushButton_cancel");
    cancel->setFixedSize(56, 23);
    cancel->setStyleSheet(DialogLooks::lightButton());
    buttonRow->addWidget(ok);
    buttonRow->addWidget(cancel);
    buttonRow->addStretch();
    lowerColumn->addLayout(buttonRow);
    column->addWidget(lower);

    m_edit->setText(m_info.alias);
    m_edit->setFocus();
    connect(closeButton, &QPushButton::clicked, this, &RemarkHint::close);
    connect(cancel, &QPushButton::clicked, this, &RemarkHint::close);
    connect(ok, &QPushButton::clicked, this, &RemarkHint::slot_changeRemark);
}

void RemarkHint::slot_changeRemark() {
    emit signal_sendchangeRemark(m_info, m_edit->text());
    close();
}

void RemarkHint::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        slot_changeRemark();
        return;
    }
    QDialog::keyPressEvent(event);
}
