/*
 * Switches one dialog between asking a stranger for friendship and editing a friend's remark. The
 * target setters and the two mode slots fill it, and the send button then acts on m_friendMode.
 * setIsStranger leaves label_nick alone, so a return from friend mode needs setTargetName again to
 * bring back the request wording.
 */
#include "addfriend.h"

#include <QPushButton>

#include "dialogframe.h"
#include "friendmodule.h"
#include "textcuts.h"
#include "ui_addfriend.h"

namespace {
constexpr int kNameFrom = 16, kNameKeep = 13;
constexpr int kVerifyRequest = 2;
}  // namespace

AddFriend::AddFriend(QWidget* parent) : BaseDialog(parent), ui(new Ui::AddFriend) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    for (QWidget* styled : {ui->widget, ui->widget_pushButton}) styled->setAttribute(Qt::WA_StyledBackground);
    DialogFrame::applyLooks(ui->widget_top, nullptr, ui->pushButton_send, ui->pushButton_cancel);

    connect(ui->pushButton_send, &QPushButton::clicked, this, &AddFriend::slot_Friendsend);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &AddFriend::slot_cancel);
}

AddFriend::~AddFriend() { delete ui; }

void AddFriend::setTargetName(QString name) {
    m_targetName = name;
    bool cut = false;
    const QString shown = cutText(name, kNameFrom, kNameKeep, &cut);
    ui->label_nick->setText(QStringLiteral("向") + shown + QStringLiteral("发送验证消息"));
    // The dialog is reused: a shorter name must not keep the last one's tool tip.
    ui->label_nick->setToolTip(
        cut ? plainToolTip(QStringLiteral("向") + name + QStringLiteral("发送验证消息")) : QString());
}

void AddFriend::setTargetAccid(QString accid) { m_targetAccid = accid; }

void AddFriend::setIsStranger() {
    m_friendMode = false;
    ui->lineEdit_remark->clear();
    ui->pushButton_send->setText(QStringLiteral("发送"));
}

// An empty profile returns before anything changes, so the dialog stays in its last mode. The
// accid comes from the profile, not from m_targetAccid.
void AddFriend::setIsFriend(const std::optional<nim::FriendProfile>& profile) {
    if (!profile) return;
    m_friendAccid = QString::fromStdString(profile->GetAccId());
    m_friendAlias = QString::fromStdString(profile->GetAlias());
    ui->lineEdit_remark->setText(m_friendAlias);
    m_friendMode = true;
    ui->label_nick->setText(QStringLiteral("已经是你的好友,在你的好友列表中"));
    ui->pushButton_send->setText(QStringLiteral("保存"));
}

void AddFriend::slot_Friendsend() {
    if (!m_friendMode) {
        FriendModule::RequestFriend(m_targetAccid.toStdString(), kVerifyRequest,
                                    ui->textEdit->toPlainText().toStdString());
        close();
        return;
    }
    const QString remark = ui->lineEdit_remark->text();
    // The alias loaded by setIsFriend is the baseline: with "Tom" loaded, "Tom" or an empty field
    // emits nothing, while "Tommy" emits the signal. The dialog closes either way.
    if (!remark.isEmpty() && remark != m_friendAlias) {
        UserInfo info;
        info.accid = m_friendAccid;
        // The record is a local passed by reference, so a directly connected receiver can use it
        // only during the emit.
        emit signal_changeItemRemark(info, remark);
    }
    close();
}

void AddFriend::slot_cancel() { close(); }
