/*
 * Runs one contact's chat window from construction through input and sending to teardown. Enter or
 * the send button leads to slot_send, where sendInputContent walks the input document, shows each
 * picture and the text in the conversation view and passes them to the IM service. History and
 * send results arrive through blocking queued connections, so dropIMCalls has to cut these before
 * the window goes. friendInfo.accid is the key that ties sends, queries and results to this
 * window.
 */
#include "chatform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTextImageFormat>

#include "faceform.h"
#include "facecode.h"
#include "inputwalk.h"
#include "log.h"
#include "msglogcallback.h"
#include "msglogmodule.h"
#include "mytextedit.h"
#include "nim_tool.h"
#include "personaldataform.h"
#include "recpictoround.h"
#include "serverextension.h"
#include "shutscreenpixmap.h"
#include "systeminformation.h"
#include "talkcallback.h"
#include "talkmodule.h"
#include "textcuts.h"
#include "userself.h"
#include "ui_chatform.h"

namespace {
constexpr int kTitleFrom = 31, kTitleKeep = 30;
constexpr int kLocalHistory = 20;
}  // namespace

ChatForm::ChatForm(const UserInfo& info, QWidget* parent) : BaseDialog(parent), ui(new Ui::ChatForm) {
    buildForm();
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);

    // The contact's name is a peer's text: the label shows it plain, the tool tip escaped.
    bool cut = false;
    ui->label_nick->setText(cutText(info.nick, kTitleFrom, kTitleKeep, &cut));
    if (cut) ui->label_nick->setToolTip(plainToolTip(info.nick));
    if (!info.alias.isEmpty()) {
        ui->label_nick->setText(cutText(info.alias, kTitleFrom, kTitleKeep, &cut));
        // The alias takes over both the label and the tool tip: without the empty string, a long
        // nick's tip would stay on a short alias.
        ui->label_nick->setToolTip(cut ? plainToolTip(info.alias) : QString());
    }
    setWindowTitle(ui->label_nick->text());

    screenshotTool = new ShutScreenPixmap;
    connect(screenshotTool, &ShutScreenPixmap::signal_finishPixmap, this, &ChatForm::slot_appendImagePath);

    friendInfo = info;
    historyOpen = false;
    maximized = false;
    // showHistoryPane reads `maximized`, so that is set first. The second call leaves the pane
    // hidden and the window fixed at 764 x 633. Both end in showNormal(), so the window is already
    // visible while the constructor still runs.
    showHistoryPane(true);
    showHistoryPane(false);

    ui->textEdit->installEventFilter(this);
    ui->verticalScrollBar->installEventFilter(this);
    ui->textEdit_show->setReadOnly(true);
    ui->textEdit->verticalScrollBar()->hide();
    ui->textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // A contact without a picture keeps the default one.
    if (!friendInfo.icon.isEmpty()) ui->label_icon->setHeadImage(friendInfo.icon, false);
    // Shown while it has the focus only.
    ui->verticalScrollBar->hide();
    // Every chat window sends with Enter.
    SystemInformation::Instance()->sendMessageShortCut = true;

    // The emitting thread waits until the slot has run on the window's thread, so the result's
    // references stay valid without a copy. An emit from the window's own thread would deadlock.
    connect(nim_zelquor::MsgLogCallback::GetInstance(),
            &nim_zelquor::MsgLogCallback::signal_GetMsgLogByP2PCallBack, this,
            &ChatForm::slot_GetMsgLogByP2PCallBack, Qt::BlockingQueuedConnection);
    // A text the service refuses is marked where it shows.
    connect(
        nim_zelquor::TalkCallback::GetInstance(), &nim_zelquor::TalkCallback::signal_SendMsgAckCallBack, this,
        [this](const nim::SendMessageArc& arc) {
            // The callback object is shared, so acknowledgements for other contacts arrive here
            // too and are skipped.
            if (QString::fromStdString(arc.talk_id_) == friendInfo.accid) sentTexts.acknowledged(arc);
        },
        Qt::BlockingQueuedConnection);
    connect(ui->textEdit, &QTextEdit::textChanged, this, [this] { SentTexts::limitInput(ui->textEdit); });
    // Asked only after the connect above, so the answer cannot come before there is a slot to take
    // it.
    MsgLogModule::QueryMsg(friendInfo.accid.toStdString(), 0, kLocalHistory, 0);
}

// Incoming results are cut first, while the widgets they write to still exist. The picker, the
// screenshot tool, the profile and the network managers have no parent, so nothing else would
// delete them; those never made are null.
ChatForm::~ChatForm() {
    dropIMCalls();
    delete faceForm;
    delete screenshotTool;
    delete personalData.data();
    if (imageManager) imageManager->deleteLater();
    if (historyImageManager) historyImageManager->deleteLater();
    delete ui;
}

void ChatForm::buildForm() {
    ui->setupUi(this);
    // Painted from the body's style sheet.
    for (QWidget* styled : {ui->widget, ui->widget_top, ui->widget_chat, ui->widget_send, ui->widget_history})
        styled->setAttribute(Qt::WA_StyledBackground);
    ui->label_icon->setHeadImagePath(":/OverallControl/Resources/OverallControl/touxiang.png");

    connect(ui->pushButton_cut, &QPushButton::clicked, this, &ChatForm::slot_cut);
    connect(ui->pushButton_face, &QPushButton::clicked, this, &ChatForm::slot_face);
    connect(ui->pushButton_send, &QPushButton::clicked, this, &ChatForm::slot_send);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &ChatForm::slot_close);
    connect(ui->pushButton_history, &QPushButton::clicked, this, &ChatForm::slot_history);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &ChatForm::showMinimized);
    // clicked passes the button's checked state, which the slot takes as the wish to maximise, so
    // this relies on the button being checkable.
    connect(ui->pushButton_max, &QPushButton::clicked, this, &ChatForm::slot_showMaximized);
    connect(ui->label_icon, &RecPicToRound::signal_clicked, this, &ChatForm::slot_showPersonDate);
    connect(ui->verticalScrollBar, &QScrollBar::valueChanged, this, &ChatForm::slot_setVerValue);
    connect(ui->textEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatForm::slot_setValue);
    connect(ui->textEdit->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatForm::slot_setRang);
    connect(ui->pushButton_His_close, &QPushButton::clicked, this, &ChatForm::slot_closeHistory);
}

QString ChatForm::nowText() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"); }

// Only the key release is handled here; the press has already gone on to the edit. Returning true
// keeps the release from it. Scroll bar events fall through to the base class, so the bar still
// gets its focus changes.
bool ChatForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->textEdit && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Tested before plain Enter, since `enter` is true for both. The line break goes to the
        // end of the input, wherever the cursor was.
        if (enter && (key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
            ui->textEdit->moveCursor(QTextCursor::End);
            ui->textEdit->insertPlainText("\n");
            return true;
        }
        if (enter) {
            // Blanks and line breaks alone send nothing. An embedded picture counts as a character
            // in the plain text, so an input with just a picture is sent.
            if (!ui->textEdit->toPlainText().simplified().isEmpty()) slot_send();
            return true;
        }
    } else if (watched == ui->verticalScrollBar) {
        if (event->type() == QEvent::FocusIn) ui->verticalScrollBar->show();
        if (event->type() == QEvent::FocusOut) ui->verticalScrollBar->hide();
    }
    return BaseDialog::eventFilter(watched, event);
}

// The visible bar and the edit's hidden one drive each other through these three slots. setValue
// with the current value emits nothing, which ends the loop. The range is copied as well, because
// a bar clamps values outside its own range.
void ChatForm::slot_setValue(int val) { ui->verticalScrollBar->setValue(val); }
void ChatForm::slot_setRang(int min, int max) { ui->verticalScrollBar->setRange(min, max); }
void ChatForm::slot_setVerValue(int val) { ui->textEdit->verticalScrollBar()->setValue(val); }

void ChatForm::slot_send() {
    // A text over the limit stays in the input.
    if (!sendInputContent()) return;
    ui->textEdit->clear();
    ui->textEdit->setFocus();
}

bool ChatForm::sendInputContent() {
    const InputWalk walk = walkInput(ui->textEdit->document());
    // Checked before the picture loop: a refusal after it would leave the pictures sent yet still
    // in the input, and the next try would send them twice.
    if (walk.text.size() > SentTexts::kMaxText) {
        // Emoticons grow into their codes: an input within its bound can still make a text over it.
        LogWrite(LOG_WARMING, "text of %d characters to %s not sent, over %d", int(walk.text.size()),
                 friendInfo.accid.toUtf8().constData(), SentTexts::kMaxText);
        SentTexts::appendNotice(ui->textEdit_show,
                                QString::fromUtf8("消息过长（最多%1字），未发送").arg(SentTexts::kMaxText));
        return false;
    }
    const QString own = UserSelf::Instance()->nick;
    // Each picture is shown before it is sent, so the view does not wait for the service.
    for (const QString& path : walk.picturePaths) {
        appendImageMessage(own, nowText(), path);
        sendImageMessage(path);
    }
    // Pictures alone are a complete send: true lets slot_send clear the input.
    if (walk.text.isEmpty()) return true;
    ChatContent content;
    content.text = walk.text;
    appendTextMessage(own, nowText(), content);
    sendTextMessage(walk.text);
    return true;
}

// Built anew for each message, so a changed picture or signature goes out with the next one.
static nim::MessageSetting ownSetting() {
    nim::MessageSetting setting;
    UserSelf* self = UserSelf::Instance();
    setting.server_ext_ = makeServerExtension(self->icon, self->signature);
    return setting;
}

void ChatForm::sendTextMessage(QString text) {
    const std::string id = nim::nim_tool_get_uuid();
    // Registered before SendMsg, so an acknowledgement cannot arrive for an id not yet known. The
    // caller has already appended the text to this view.
    sentTexts.sent(id, ui->textEdit_show);
    TalkModule::SendMsg(TalkModule::CreateTextMessage(friendInfo.accid.toStdString(), 0, id,
                                                      text.toStdString(), ownSetting()));
}

// No id is registered here: sentTexts is told of texts only.
void ChatForm::sendImageMessage(QString path) {
    TalkModule::SendImageMessage(friendInfo.accid.toStdString(), path.toStdString(), ownSetting());
}

void ChatForm::slot_face() {
    // Made at the first click: a picker of over a hundred buttons for every chat window opened would be
    // wasted on most of them.
    if (!faceForm) {
        faceForm = new FaceForm(nullptr);
        connect(faceForm, &FaceForm::signal_imagePath, this, &ChatForm::slot_imagePath);
    }
    const QPoint button = ui->pushButton_face->mapToGlobal(QPoint(0, 0));
    // With room to the left of the button, the picker's bottom edge sits 135 pixels above the
    // window's. For example, a 400 x 300 picker and a 633 high window at (600, 100), button at x
    // 640, give (600 - 200 + 28, 100 + 633 - 300 - 135) = (428, 298). Otherwise it goes to the
    // left screen edge, directly above the button.
    if (button.x() > faceForm->width())
        faceForm->move(x() - faceForm->width() / 2 + 28, y() + height() - faceForm->height() - 135);
    else
        faceForm->move(-8, button.y() - faceForm->height());
    faceForm->show();
}

void ChatForm::slot_imagePath(QString path) {
    makeImageTag(path);
    ui->textEdit->insertHtml(path);
    ui->textEdit->setFocus();
}

void ChatForm::slot_cut() { screenshotTool->startCapture(); }

// Goes to the end of the input, not to the cursor. A file that does not load as a picture changes
// nothing, not even the focus.
void ChatForm::slot_appendImagePath(QString imagePath) {
    if (appendPicture(ui->textEdit->document(), imagePath)) ui->textEdit->setFocus();
}

void ChatForm::slot_showPersonDate() {
    delete personalData.data();
    // The window may go while the profile runs (its owner's teardown deletes the profile with it):
    // nothing of it is touched after, and the profile is deleted once.
    QPointer<ChatForm> self(this);
    QPointer<PersonalDataForm> dialog = new PersonalDataForm(nullptr);
    personalData = dialog;
    connect(dialog, &PersonalDataForm::signal_ChangeAlias, this, &ChatForm::slot_changeRemark);
    // Modal from its first showing: showFriendInfo shows it, and exec cannot make a shown window modal.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->showFriendInfo(friendInfo);
    dialog->exec();
    if (self) delete dialog.data();
}

void ChatForm::slot_changeRemark(QString changeNick) {
    // Stored before the emit, because the signal passes friendInfo itself by reference.
    friendInfo.alias = changeNick;
    ui->label_nick->setText(changeNick);
    emit signal_changeItemRemark(friendInfo, changeNick);
}

void ChatForm::slot_showMaximized(bool status) {
    // Stored first: showHistoryPane reads it to choose between a maximised and a normal window.
    maximized = status;
    showHistoryPane(historyOpen);
}

void ChatForm::slot_close() { close(); }

// Disconnecting comes first, or a new result could be posted after the queue was emptied. The
// removal drops every queued slot call to this window, not just those from the IM service.
void ChatForm::dropIMCalls() {
    QObject::disconnect(nim_zelquor::MsgLogCallback::GetInstance(), nullptr, this, nullptr);
    QObject::disconnect(nim_zelquor::TalkCallback::GetInstance(), nullptr, this, nullptr);
    // A queued result dropped here also releases the IM thread waiting for it.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void ChatForm::closeEvent(QCloseEvent* event) {
    // The main window deletes the window from the signal: later results are for nobody.
    dropIMCalls();
    if (!closing) {
        // Set before the emit, so a second close, even one made by the receiver, does not report
        // again. After the emit only the event is touched, as the receiver may delete the window.
        closing = true;
        emit signal_close(friendInfo.accid);
    }
    event->accept();
}
