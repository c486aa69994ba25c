#include "remarkhint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialoglooks.h"

RemarkHint::RemarkHint(const UserInfo& info, QWidget* parent) : BaseDialog(parent), m_info(info) {
    setObjectName("RemarkHint");
    setWindowTitle(QStringLiteral("修改备注"));
    setWindowIcon(QIcon(":/Login/Resources/Login/Login_logo.png"));
    setFixedSize(332, 157);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(11, 7, 11, 15);
    auto* body = new QWidget(this);
    body->setObjectName("widget");
    body->setFixedSize(310, 135);
    outer->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto* top = new QWidget(body);
    top->setObjectName("widget_top");
    top->setFixedHeight(30);
    top->setAttribute(Qt::WA_StyledBackground);
    top->setStyleSheet(QString("QWidget#widget_top{%1}").arg(DialogLooks::titleBar()));
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(10, 0, 10, 0);
    auto* title = new QLabel(QStringLiteral("修改备注姓名"), top);
    title->setObjectName("label");
    title->setStyleSheet("background:transparent;font-size:12px;color:#000000;");
    topRow->addWidget(title);
    topRow->addStretch();
    auto* closeButton = new QPushButton(top);
    closeButton->setObjectName("pushButton_close");
    closeButton->setFixedSize(20, 20);
    closeButton->setToolTip(QStringLiteral("关闭"));
    closeButton->setStyleSheet(DialogLooks::closeButton());
    topRow->addWidget(closeButton);
    column->addWidget(top);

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
