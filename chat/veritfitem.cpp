#include "veritfitem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialoglooks.h"
#include "friendmodule.h"
#include "personaldataform.h"
#include "recpictoround.h"
#include "sysmsgmodule.h"
#include "sysmsgtext.h"

namespace {
constexpr int kVerifyAgree = 3;
constexpr int kVerifyRefuse = 4;
}  // namespace

VeritfItem::VeritfItem(QWidget* parent) : QWidget(parent) {
    setObjectName("VeritfItem");
    resize(430, 60);
    setMinimumSize(430, 60);
    setMaximumHeight(60);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(this);
    body->setObjectName("widget");
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet("QWidget#widget{background:#fdfdfd;}");
    outer->addWidget(body);
    auto* row = new QHBoxLayout(body);
    m_icon = new RecPicToRound(body);
    m_icon->setObjectName("label_icon");
    m_icon->setFixedSize(40, 40);
    m_icon->setStyleSheet(
        "border-image:url(:/FindForm/Resources/FindForm/portrait_big.png);border-radius:20px;");
    row->addWidget(m_icon);
    auto* texts = new QWidget(body);
    texts->setObjectName("widget_text");
    texts->setMinimumSize(200, 40);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_nick = new QLabel(texts);
    m_nick->setObjectName("label_nick");
    m_nick->setTextFormat(Qt::PlainText);  // a peer's name
    m_nick->setStyleSheet("font-size:11px;color:#000000;");
    m_infoText = new QLabel(texts);
    m_infoText->setObjectName("label_info");
    m_infoText->setTextFormat(Qt::PlainText);
    m_infoText->setStyleSheet("font-size:11px;color:#8a8a8a;");
    column->addWidget(m_nick);
    column->addWidget(m_infoText);
    row->addWidget(texts, 1);
    auto* buttons = new QWidget(body);
    buttons->setObjectName("widget_button");
    buttons->setFixedSize(145, 40);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_agree = new QPushButton(QStringLiteral("同意并添加"), buttons);
    m_agree->setObjectName("pushButton_agree");
    m_agree->setFixedSize(80, 26);
    m_agree->setStyleSheet(DialogLooks::greenButton());
    m_refuse = new QPushButton(QStringLiteral("取消"), buttons);
    m_refuse->setObjectName("pushButton_refuse");
    m_refuse->setFixedSize(60, 26);
    m_refuse->setStyleSheet(DialogLooks::lightButton());
    buttonRow->addWidget(m_agree);
    buttonRow->addWidget(m_refuse);
    row->addWidget(buttons);

    connect(m_agree, &QPushButton::clicked, this, &VeritfItem::slot_aggreeAdd);
    connect(m_refuse, &QPushButton::clicked, this, &VeritfItem::slot_refuse);
}

void VeritfItem::setSysMessage(nim::SysMessage msg) {
    m_nick->setText(QString::fromStdString(msg.sender_accid_));
    m_msg = msg;
    int status = 0;
    m_infoText->setText(SysMsgText::infoText(msg.type_, msg.attach_, msg.timetag_, &status));
    if (status != 0) showStatus(status);
}

void VeritfItem::showStatus(int status) {
    const QString text = SysMsgText::statusText(status);
    if (!text.isEmpty()) {
        m_agree->hide();
        m_refuse->setText(text);
        m_refuse->setEnabled(false);
    }
    SysMsgModule::SetStatus(m_msg.id_, status);
}

void VeritfItem::setUserInfo(UserInfo info) {
    m_info = info;
    m_nick->setText(info.displayName());
    m_icon->setHeadImage(info.icon, false);
}

void VeritfItem::decide(int verifyType, int status) {
    FriendModule::RequestFriend(m_msg.sender_accid_, verifyType, "");
    m_agree->hide();
    m_refuse->setText(SysMsgText::statusText(status));
    m_refuse->setEnabled(false);
    SysMsgModule::SetStatus(m_msg.id_, status);
}

void VeritfItem::slot_aggreeAdd() { decide(kVerifyAgree, 1); }
void VeritfItem::slot_refuse() { decide(kVerifyRefuse, 2); }

void VeritfItem::slot_changeItemAlias(QString alias) {
    m_nick->setText(alias);
    emit signal_changeItemRemark(m_info, alias);
}

void VeritfItem::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_UNUSED(event);
    // The box may clear its rows while the profile runs (a new login's query): the profile is ours
    // alone, and nothing of the row is touched after.
    auto* dialog = new PersonalDataForm(nullptr);
    connect(dialog, &PersonalDataForm::signal_ChangeAlias, this, &VeritfItem::slot_changeItemAlias);
    // Modal from its first showing: showFriendInfo shows it, and exec cannot make a shown window modal.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->showFriendInfo(m_info);
    dialog->exec();
    delete dialog;
}
