/*
 * Shows one friend request and answers it. The message is set first and gives the sender's id as a
 * provisional name, which the user record later replaces with the display name. A status, whether
 * read from the message or chosen with a button, locks the row and is passed to SysMsgModule. A
 * double click opens the sender's profile, and an alias changed there is shown here and passed on
 * by signal.
 */
#include "veritfitem.h"

#include <QLabel>
#include <QPushButton>

#include "dialogframe.h"
#include "friendmodule.h"
#include "personaldataform.h"
#include "recpictoround.h"
#include "sysmsgmodule.h"
#include "sysmsgtext.h"
#include "ui_veritfitem.h"

namespace {
constexpr int kVerifyAgree = 3;
constexpr int kVerifyRefuse = 4;
}  // namespace

VeritfItem::VeritfItem(QWidget* parent) : QWidget(parent), ui(new Ui::VeritfItem) {
    ui->setupUi(this);
    ui->widget->setAttribute(Qt::WA_StyledBackground);
    DialogFrame::applyLooks(nullptr, nullptr, ui->pushButton_agree, ui->pushButton_refuse);

    connect(ui->pushButton_agree, &QPushButton::clicked, this, &VeritfItem::slot_aggreeAdd);
    connect(ui->pushButton_refuse, &QPushButton::clicked, this, &VeritfItem::slot_refuse);
}

VeritfItem::~VeritfItem() { delete ui; }

void VeritfItem::setSysMessage(nim::SysMessage msg) {
    ui->label_nick->setText(QString::fromStdString(msg.sender_accid_));
    // Stored before showStatus runs, which needs the message's id.
    m_msg = msg;
    int status = 0;
    ui->label_info->setText(SysMsgText::infoText(msg.type_, msg.attach_, msg.timetag_, &status));
    // Status 0 leaves both buttons as they are, so the request can still be answered.
    if (status != 0) showStatus(status);
}

// A status without a label, such as 3, leaves the buttons unchanged but is still passed to
// SetStatus.
void VeritfItem::showStatus(int status) {
    const QString text = SysMsgText::statusText(status);
    if (!text.isEmpty()) {
        ui->pushButton_agree->hide();
        ui->pushButton_refuse->setText(text);
        ui->pushButton_refuse->setEnabled(false);
    }
    SysMsgModule::SetStatus(m_msg.id_, status);
}

void VeritfItem::setUserInfo(UserInfo info) {
    m_info = info;
    ui->label_nick->setText(info.displayName());
    ui->label_icon->setHeadImage(info.icon, false);
}

// Sends the answer, then turns the refuse button into a disabled label, so the row cannot be
// answered twice. It does not wait for the request's result. The two arguments must agree: 3 goes
// with status 1, 4 with status 2.
void VeritfItem::decide(int verifyType, int status) {
    FriendModule::RequestFriend(m_msg.sender_accid_, verifyType, "");
    ui->pushButton_agree->hide();
    ui->pushButton_refuse->setText(SysMsgText::statusText(status));
    ui->pushButton_refuse->setEnabled(false);
    SysMsgModule::SetStatus(m_msg.id_, status);
}

void VeritfItem::slot_aggreeAdd() { decide(kVerifyAgree, 1); }
void VeritfItem::slot_refuse() { decide(kVerifyRefuse, 2); }

void VeritfItem::slot_changeItemAlias(QString alias) {
    ui->label_nick->setText(alias);
    // The new alias travels only as the argument; m_info itself is not changed here.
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
