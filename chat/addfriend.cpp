#include "addfriend.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "dialogframe.h"
#include "dialoglooks.h"
#include "friendmodule.h"
#include "textcuts.h"

namespace {
constexpr int kNameFrom = 16, kNameKeep = 13;
constexpr int kVerifyRequest = 2;
}  // namespace

AddFriend::AddFriend(QWidget* parent) : BaseDialog(parent) {
    setObjectName("AddFriend");
    setWindowTitle(QStringLiteral("添加好友"));
    setWindowIcon(QIcon(":/LoginForm/Resources/LoginForm/online.png"));
    setFixedSize(330, 240);
    QWidget* body = DialogFrame::body(this, "QWidget#widget{background:#fdfdfd;border-radius:6px;}");
    body->setFixedSize(308, 218);
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    const DialogFrame::TitleBar top =
        DialogFrame::titleBar(body, "label_nick", QString(), false, QMargins(26, 0, 10, 0));
    // The title holds a peer's name.
    m_title = top.title;

    auto* middle = new QWidget(body);
    middle->setObjectName("widget_2");
    middle->setFixedSize(308, 145);
    auto* middleColumn = new QVBoxLayout(middle);
    auto* verifyRow = new QHBoxLayout;
    auto* verifyLabel = new QLabel(QStringLiteral("验证："), middle);
    verifyLabel->setObjectName("label_2");
    verifyLabel->setMinimumSize(35, 20);
    m_verify = new QTextEdit(middle);
    m_verify->setObjectName("textEdit");
    m_verify->setAcceptRichText(false);
    m_verify->setFixedSize(220, 75);
    m_verify->setPlaceholderText(QStringLiteral("我是："));
    m_verify->setStyleSheet(
        "border-image:url(:/FindForm/Resources/FindForm/input_box_default.png);"
        "border-radius:6px;");
    verifyRow->addWidget(verifyLabel, 0, Qt::AlignTop);
    verifyRow->addWidget(m_verify);
    middleColumn->addLayout(verifyRow);
    auto* remarkRow = new QHBoxLayout;
    auto* remarkLabel = new QLabel(QStringLiteral("备注："), middle);
    remarkLabel->setObjectName("label_3");
    m_remark = new QLineEdit(middle);
    m_remark->setObjectName("lineEdit_remark");
    m_remark->setFixedSize(220, 23);
    m_remark->setStyleSheet(
        "border-image:url(:/FindForm/Resources/FindForm/input_box_small_default.png);"
        "border-radius:6px;");
    remarkRow->addWidget(remarkLabel);
    remarkRow->addWidget(m_remark);
    middleColumn->addLayout(remarkRow);
    column->addWidget(middle);

    auto* buttons = new QWidget(body);
    buttons->setObjectName("widget_pushButton");
    buttons->setFixedHeight(43);
    buttons->setAttribute(Qt::WA_StyledBackground);
    buttons->setStyleSheet("QWidget#widget_pushButton{border-top:1px solid #dcdcdc;}");
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->addSpacing(67);
    m_send = new QPushButton(QStringLiteral("发送"), buttons);
    m_send->setObjectName("pushButton_send");
    m_send->setMinimumSize(82, 26);
    m_send->setStyleSheet(DialogLooks::greenButton());
    auto* cancel = new QPushButton(QStringLiteral("取消"), buttons);
    cancel->setObjectName("pushButton_cancel");
    cancel->setMinimumSize(82, 26);
    cancel->setStyleSheet(DialogLooks::lightButton());
    buttonRow->addWidget(m_send);
    buttonRow->addSpacing(8);
    buttonRow->addWidget(cancel);
    column->addWidget(buttons);

    connect(m_send, &QPushButton::clicked, this, &AddFriend::slot_Friendsend);
    connect(cancel, &QPushButton::clicked, this, &AddFriend::slot_cancel);
}

void AddFriend::setTargetName(QString name) {
    m_targetName = name;
    bool cut = false;
    const QString shown = cutText(name, kNameFrom, kNameKeep, &cut);
    m_title->setText(QStringLiteral("向") + shown + QStringLiteral("发送验证消息"));
    // The dialog is reused: a shorter name must not keep the last one's tool tip.
    m_title->setToolTip(cut ? plainToolTip(QStringLiteral("向") + name + QStringLiteral("发送验证消息"))
                            : QString());
}

void AddFriend::setTargetAccid(QString accid) { m_targetAccid = accid; }

void AddFriend::setIsStranger() {
    m_friendMode = false;
    m_remark->clear();
    m_send->setText(QStringLiteral("发送"));
}

void AddFriend::setIsFriend(const std::optional<nim::FriendProfile>& profile) {
    if (!profile) return;
    m_friendAccid = QString::fromStdString(profile->GetAccId());
    m_friendAlias = QString::fromStdString(profile->GetAlias());
    m_remark->setText(m_friendAlias);
    m_friendMode = true;
    m_title->setText(QStringLiteral("已经是你的好友,在你的好友列表中"));
    m_send->setText(QStringLiteral("保存"));
}

void AddFriend::slot_Friendsend() {
    if (!m_friendMode) {
        FriendModule::RequestFriend(m_targetAccid.toStdString(), kVerifyRequest,
                                    m_verify->toPlainText().toStdString());
        close();
        return;
    }
    const QString remark = m_remark->text();
    if (!remark.isEmpty() && remark != m_friendAlias) {
        UserInfo info;
        info.accid = m_friendAccid;
        emit signal_changeItemRemark(info, remark);
    }
    close();
}

void AddFriend::slot_cancel() { close(); }
