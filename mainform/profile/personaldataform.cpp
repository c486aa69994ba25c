/*
 * Shows a profile and edits it on stacked pages. In stackedWidget page 1 is the display and page 0
 * the editor of the user's own data; in stackedWidget_2 page 1 is the remark editor.
 * showSelfInfo() or showFriendInfo() fills the display and sets contactMode, which later decides
 * whether the avatar can be edited and what Enter does. Saving one's own data goes through
 * ProfileRules, then the user centre, then UserSelf and the display, and last a signal. A remark
 * is only emitted, and the avatar editor runs as a nested modal dialog.
 */
#include "personaldataform.h"

#include <QKeyEvent>
#include <QTextDocument>

#include "cuserdatacenterinterface.h"
#include "basetipwidget.h"
#include "editpersonalicon.h"
#include "errorhint.h"
#include "log.h"
#include "nofocusdelegate.h"
#include "profilerules.h"
#include "ui_personaldataform.h"
#include "userself.h"

namespace {

const char kWindowStyle[] =
    "QWidget#widget_main{background:#ffffff;border-radius:4px;}"
    "QWidget#widget_up{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #125ccf,stop:1 #3d9af5);"
    "border-top-left-radius:4px;border-top-right-radius:4px;}"
    "QLabel#label_headname{color:#ffffff;font-family:\"微软雅黑\";font-size:16px;}"
    "QLabel,QTextEdit,QLineEdit,QComboBox{font-family:\"微软雅黑\";font-size:12px;color:#333333;}"
    "QTextEdit{border:none;background:transparent;}"
    "QTextEdit#textEdit_Remark{border:1px solid #c9d3dd;border-radius:2px;background:#ffffff;}"
    "QLineEdit,QComboBox{border:1px solid #c9d3dd;border-radius:2px;padding-left:4px;background:#ffffff;}"
    "QLineEdit:focus,QComboBox:focus{border-color:#3887f0;}"
    "QPushButton,QToolButton{border:1px solid #3887f0;border-radius:3px;background:#ffffff;color:#3887f0;"
    "font-family:\"微软雅黑\";font-size:12px;}"
    "QPushButton:hover,QToolButton:hover{background:#3887f0;color:#ffffff;}"
    "QPushButton#pushButton_saveSelf,QPushButton#pushButton_saveFriend{background:#3887f0;color:#ffffff;}"
    "QPushButton#pushButton_close{border:none;background:transparent;"
    "image:url(:/LoginForm/Resources/LoginForm/close.png);}"
    "QPushButton#pushButton_close:hover{background:rgba(255,255,255,40);border-radius:2px;}";

const char kDefaultAvatar[] = "border-image:url(:/OverallControl/Resources/OverallControl/touxiang.png);";

// Where the error hint shows, below the upper block: under the nick field, then under the e-mail field.
constexpr int kHintX = 36;
// Added to the height of the upper block, so the hint follows that block if its height changes in
// the form.
constexpr int kHintBelowNick = 65;
constexpr int kHintBelowEmail = 95;

}  // namespace

PersonalDataForm::PersonalDataForm(QWidget* parent) : BaseDialog(parent), ui(new Ui::PersonalDataForm) {
    LogWrite(LOG_DEBUG, "PersonalDataForm Construction Begin...");
    ui->setupUi(this);
    LogWrite(LOG_DEBUG, "PersonalDataForm UI Init...");
    setWindowTitle(QStringLiteral("个人资料"));
    setFixedSize(330, 426);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/LoginForm/Resources/LoginForm/online.png")));
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QString::fromUtf8(kWindowStyle));
    ui->label_headImage->setStyleSheet(QString::fromUtf8(kDefaultAvatar));
    // Names come from other users: never markup.
    ui->label_headname->setTextFormat(Qt::PlainText);
    // Pasted text loses its formatting, as the remark is read back as plain text.
    ui->textEdit_Remark->setAcceptRichText(false);
    ui->widget_phoneEdit->hide();
    ui->widget_otherPhone->hide();
    // Set once: the box keeps every delegate it was given, so one per opening of the editor would pile up.
    ui->comboBox_sex->setItemDelegate(new NoFocusDelegate(ui->comboBox_sex, false, false));

    // Created without a parent, so the destructor has to delete it. It is placed in screen
    // coordinates by showHint().
    errorHint = new ErrorHint;
    // showFriendInfo() takes this connection away again, because a contact's picture is not
    // editable.
    connect(ui->label_headImage, &RecPicToRound::signal_clicked, this, &PersonalDataForm::slot_showEditIcon);
    LogWrite(LOG_DEBUG, "PersonalDataForm PrivateInfo Init...");

    connect(ui->pushButton_close, &QPushButton::clicked, this, &PersonalDataForm::slot_Close);
    connect(ui->pushButton_saveFriend, &QPushButton::clicked, this,
            &PersonalDataForm::slot_SaveModifyFriendInfo);
    connect(ui->pushButton_cancelFriend, &QPushButton::clicked, this,
            &PersonalDataForm::slot_CancelModifyFriendInfo);
    connect(ui->pushButton_saveSelf, &QPushButton::clicked, this, &PersonalDataForm::slot_SaveSelfInfo);
    connect(ui->pushButton_cancelSelf, &QPushButton::clicked, this, &PersonalDataForm::slot_CancelSelfInfo);
    connect(ui->toolButton_editRemark, &QToolButton::clicked, this, &PersonalDataForm::slot_ShowEditRemark);
    connect(ui->toolButton_editSelf, &QToolButton::clicked, this, &PersonalDataForm::slot_ShowEditWidget);
}

PersonalDataForm::~PersonalDataForm() {
    LogWrite(LOG_DEBUG, "PersonalDataForm Destruction Begin...");
    delete errorHint;
    // An editor still in its modal loop ends it here; it reports nothing back to this half-gone window.
    if (editIcon) {
        // Must come before the delete, so that no signal of the editor reaches slots of a window
        // already being destroyed.
        editIcon->disconnect(this);
        delete editIcon;
    }
    delete ui;
}

// Puts a name in the header. A name that was cut gets its full form as a tooltip; otherwise the
// tooltip is cleared, so none is left from an earlier name. The tooltip text is escaped because Qt
// would show a name that looks like markup as rich text.
void PersonalDataForm::setHeadName(const QString& name, bool cutLong) {
    const bool cut = cutLong && ProfileRules::headNameIsCut(name);
    ui->label_headname->setText(cut ? ProfileRules::headName(name) : name);
    ui->label_headname->setToolTip(cut ? Qt::convertFromPlainText(name) : QString());
}

void PersonalDataForm::showSelfInfo() {
    contactMode = false;
    UserSelf* self = UserSelf::Instance();
    // Also leaves an editor that was open when the window was last closed, so the window starts on
    // the display page.
    ui->stackedWidget->setCurrentIndex(1);
    ui->stackedWidget_2->setCurrentIndex(0);
    ui->toolButton_editRemark->hide();
    ui->widget_otherPhone->hide();
    ui->label_headImage->setHeadImage(self->icon);

    ui->textEdit_Id->setPlainText(QStringLiteral("%1(%2)").arg(self->account).arg(self->userId));
    ui->textEdit_Nick->setPlainText(self->nick);
    ui->textEdit_Signature->setPlainText(self->signature);
    const QString sex = ProfileRules::itemOfUserSex(self->sex);
    // If no item matches the stored value, the field keeps the text it had.
    if (!sex.isEmpty()) ui->textEdit_Sex->setPlainText(sex);
    ui->textEdit_Phone->setPlainText(self->phone);
    ui->textEdit_Email->setPlainText(self->email);
    setHeadName(self->nick, true);
    show();
}

// Shows a contact without any way into the user's own editor: the edit button is hidden and the
// avatar no longer reacts to clicks. The remark page stays reachable through its button unless the
// relation is 2.
void PersonalDataForm::showFriendInfo(const UserInfo& info) {
    contactMode = true;
    ui->stackedWidget->setCurrentIndex(1);
    ui->stackedWidget_2->setCurrentIndex(0);
    ui->widget_otherPhone->hide();
    ui->toolButton_editSelf->hide();
    if (info.relation == 2) ui->toolButton_editRemark->hide();

    disconnect(ui->label_headImage, &RecPicToRound::signal_clicked, this,
               &PersonalDataForm::slot_showEditIcon);
    // The plain arrow tells the user that this picture cannot be clicked.
    ui->label_headImage->setCursor(Qt::ArrowCursor);
    ui->label_headImage->setHeadImage(info.icon);

    ui->textEdit_Id->setPlainText(info.accid);
    ui->textEdit_Nick->setPlainText(info.nick);
    ui->textEdit_Signature->setPlainText(info.signature);
    ui->textEdit_Email->setPlainText(info.email);
    // The nick is the starting text for the remark and is replaced below if an alias exists. With
    // nick "Li" and alias "Teacher Li", the header and the remark show "Teacher Li" while the nick
    // field keeps "Li".
    ui->textEdit_Remark->setPlainText(info.nick);
    const QString sex = ProfileRules::itemOfContactGender(info.gender);
    if (!sex.isEmpty()) ui->textEdit_Sex->setPlainText(sex);

    QString name = info.nick;
    if (!info.alias.isEmpty()) {
        ui->textEdit_Remark->setPlainText(info.alias);
        name = info.alias;
    }
    setHeadName(name, true);
    show();
}

void PersonalDataForm::slot_ShowEditWidget() {
    // The editor is filled from UserSelf at each opening, not from what was typed before, so a
    // cancelled edit leaves no trace.
    UserSelf* self = UserSelf::Instance();
    ui->stackedWidget->setCurrentIndex(0);
    ui->label_iddischange->setText(QString::number(self->userId));
    ui->lineEdit_nickEdit->setText(self->nick);
    ui->lineEdit_signatureEdit->setText(self->signature);
    ui->lineEdit_emailEdit->setText(self->email);
    ui->lineEdit_phoneEdit->setText(self->phone);
    // Without clearing, each opening would add the three items once more.
    ui->comboBox_sex->clear();
    ui->comboBox_sex->addItems({QStringLiteral("男"), QStringLiteral("女"), QStringLiteral("保密")});
    // Preselects the item now on display. findText() gives -1 when the text is not in the list,
    // and qMax() turns that into 0, the first item; a displayed "保密" gives 2.
    ui->comboBox_sex->setCurrentIndex(qMax(0, ui->comboBox_sex->findText(ui->textEdit_Sex->toPlainText())));
    setHeadName(self->nick, true);
}

// Only turns the page; the typed values stay in the fields until the next opening overwrites them.
void PersonalDataForm::slot_CancelSelfInfo() { ui->stackedWidget->setCurrentIndex(1); }

void PersonalDataForm::slot_Close() { close(); }

void PersonalDataForm::showHint(const QString& text, int below) {
    // The hint is placed relative to this window's position on the screen. With the window at
    // (100, 200) and an upper block 130 high, the nick hint goes to (136, 395) and the e-mail hint
    // to (136, 425).
    errorHint->move(x() + kHintX, y() + ui->widget_up->height() + below);
    errorHint->setHintText(text);
    errorHint->show();
}

// Checks, sends and then adopts the user's own data. Each failure returns early with the editor
// still open and UserSelf untouched, so the user can correct the input or try again.
void PersonalDataForm::slot_SaveSelfInfo() {
    LogWrite(LOG_DEBUG, "Save Self Infomation Begin... ");
    const QString nick = ui->lineEdit_nickEdit->text();
    // The rules return an empty string when the input is accepted, otherwise the text to show. The
    // nick is checked first, so with two bad fields only the nick's hint appears.
    const QString nickError = ProfileRules::nickError(nick);
    if (!nickError.isEmpty()) {
        showHint(nickError, kHintBelowNick);
        return;
    }
    const QString signature = ui->lineEdit_signatureEdit->text();
    const QString gender = ProfileRules::genderCode(ui->comboBox_sex->currentText());
    const QString email = ui->lineEdit_emailEdit->text();
    // The last check before sending: nothing goes to the user centre unless both fields have
    // passed.
    const QString emailError = ProfileRules::emailError(email);
    if (!emailError.isEmpty()) {
        showHint(emailError, kHintBelowEmail);
        return;
    }

    UserDetailModifyResult result;
    UserSelf* self = UserSelf::Instance();
    CUserDataCenterInterface::GetInstance()->UserBaseDataModify(
        self->token.toStdString(), ProfileRules::profileFields(signature, nick, gender, email), &result);
    if (!result.ok) {
        BaseTipWidget::showNotice(QStringLiteral("用户数据中心修改个人资料失败，请稍后再试！"));
        return;
    }
    LogWrite(LOG_DEBUG, "Save SelfInfomation Succeed ");
    // Success without an account means the reply carries no usable data; adopting it would
    // overwrite the nick, signature and e-mail with whatever the empty reply holds.
    if (result.account.empty()) {
        BaseTipWidget::showNotice(QStringLiteral("用户数据中心修改个人资料返回数据失败，请稍后再试！"));
        return;
    }

    // From here on the values come from the reply, not from the input fields, so the display and
    // UserSelf hold what the user centre reported back.
    const QString newNick = QString::fromStdString(result.nick);
    const QString newSignature = QString::fromStdString(result.signature);
    ui->textEdit_Nick->setPlainText(newNick);
    self->nick = newNick;
    ui->textEdit_Signature->setPlainText(newSignature);
    self->signature = newSignature;
    // One lookup yields both forms of the value: the text for the display and the one kept in
    // UserSelf, so the two cannot disagree.
    const ProfileRules::Sex sex = ProfileRules::sexOfGender(result.gender);
    ui->textEdit_Sex->setPlainText(sex.item);
    self->sex = sex.userSex;
    const QString newEmail = QString::fromStdString(result.email);
    ui->textEdit_Email->setPlainText(newEmail);
    self->email = newEmail;
    setHeadName(newNick, false);
    ui->stackedWidget->setCurrentIndex(1);
    // Emitted last, when UserSelf and the display already agree with the values being sent.
    emit signal_ChangeNickAndSignature(newNick, newSignature);
}

void PersonalDataForm::slot_ShowEditRemark() { ui->stackedWidget_2->setCurrentIndex(1); }

// Leaves the typed remark in its field; nothing is emitted.
void PersonalDataForm::slot_CancelModifyFriendInfo() { ui->stackedWidget_2->setCurrentIndex(0); }

// Closes the remark editor and hands the remark to the opener through signal_ChangeAlias; nothing
// is sent to the user centre from here.
void PersonalDataForm::slot_SaveModifyFriendInfo() {
    ui->stackedWidget_2->setCurrentIndex(0);
    QString remark = ProfileRules::remarkText(ui->textEdit_Remark->toPlainText());
    // An emptied remark falls back to the nick on display. With nick "Li" and no remark, the
    // header shows "Li" and "Li" is also what the signal carries.
    if (remark.isEmpty()) {
        remark = ProfileRules::remarkText(ui->textEdit_Nick->toPlainText());
        setHeadName(remark, true);
    } else {
        setHeadName(remark, false);
    }
    emit signal_ChangeAlias(remark);
}

void PersonalDataForm::slot_showEditIcon() {
    // One editor at a time, and none for a contact. The second test holds even if the slot is
    // called by something other than the avatar click.
    if (editIcon || contactMode) return;
    editIcon = new EditPersonalIcon(UserSelf::Instance()->icon);
    connect(editIcon, &EditPersonalIcon::signal_ChangeHeadImage, this,
            &PersonalDataForm::slot_ChangeHeadImage);
    // Must be connected before exec(), as the signal comes while that call is still running.
    connect(editIcon, &EditPersonalIcon::signal_DeleteEditIcon, this, &PersonalDataForm::slot_DeleteEditIcon);
    const int side = ui->label_headImage->width();
    if (x() > editIcon->width()) editIcon->move(x() + side, y() + int(1.5 * side));
    // This window may be gone when the loop ends: nothing follows it.
    editIcon->exec();
}

// Shows the new picture here and passes the same URL on to the opener. The editor has already
// stored it in UserSelf by then.
void PersonalDataForm::slot_ChangeHeadImage(QString& HeadFilePath) {
    ui->label_headImage->setHeadImage(HeadFilePath);
    emit signal_ChangeHeadImage(HeadFilePath);
}

void PersonalDataForm::slot_DeleteEditIcon() {
    // Called from inside the editor's done(), so deleting at once would destroy an object whose
    // method is still running.
    if (editIcon) editIcon->deleteLater();
    // Cleared right away rather than when the deferred deletion happens, so that the next click on
    // the avatar can open a new editor.
    editIcon = nullptr;
}

// Gives Enter a meaning that depends on the page. Enter is not passed to QDialog, which would
// click a default button instead.
void PersonalDataForm::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        // Escape closes the window, unlike the other frameless dialogs.
        QDialog::keyPressEvent(event);
        return;
    }
    // On the display page Enter saves nothing of the user's own data; that happens only on the
    // editor page, below.
    if (ui->stackedWidget->currentIndex() == 1) {
        LogWrite(LOG_DEBUG, "Button FriendPage Enter Click...");
        // Only an open remark editor has a remark to save; otherwise the nick would go out as the alias.
        if (contactMode && ui->stackedWidget_2->currentIndex() == 1) slot_SaveModifyFriendInfo();
        return;
    }
    LogWrite(LOG_DEBUG, "Button SelfPage Enter Click...");
    // Only the editor page is left here, so Enter does the same as its save button, checks
    // included.
    slot_SaveSelfInfo();
}
