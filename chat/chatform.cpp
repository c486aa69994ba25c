#include "chatform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QVBoxLayout>

#include "dialogframe.h"
#include "faceform.h"
#include "facecode.h"
#include "inputwalk.h"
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

namespace {
constexpr int kTitleFrom = 31, kTitleKeep = 30;
constexpr int kLocalHistory = 20;

QPushButton* toolButton(QWidget* parent, const char* name, const QString& tip, const QString& images) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(20, 20);
    button->setToolTip(tip);
    button->setStyleSheet(images);
    return button;
}

QString threeImages(const char* name, const QString& base) {
    return QStringLiteral(
               "QPushButton#%1{border:none;image:url(%2_default.png);}"
               "QPushButton#%1:hover{image:url(%2_hover.png);}"
               "QPushButton#%1:pressed{image:url(%2_pressed.png);}")
        .arg(name, base);
}
}  // namespace

ChatForm::ChatForm(const UserInfo& info, QWidget* parent) : BaseDialog(parent) {
    buildForm();
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);

    // The contact's name is a peer's text: the label shows it plain, the tool tip escaped.
    bool cut = false;
    label_nick->setText(cutText(info.nick, kTitleFrom, kTitleKeep, &cut));
    if (cut) label_nick->setToolTip(plainToolTip(info.nick));
    if (!info.alias.isEmpty()) {
        label_nick->setText(cutText(info.alias, kTitleFrom, kTitleKeep, &cut));
        label_nick->setToolTip(cut ? plainToolTip(info.alias) : QString());
    }
    setWindowTitle(label_nick->text());

    screenshotTool = new ShutScreenPixmap;
    connect(screenshotTool, &ShutScreenPixmap::signal_finishPixmap, this, &ChatForm::slot_appendImagePath);

    faceForm = new FaceForm(nullptr);
    connect(faceForm, &FaceForm::signal_imagePath, this, &ChatForm::slot_imagePath);

    friendInfo = info;
    historyOpen = false;
    maximized = false;
    showHistoryPane(true);
    showHistoryPane(false);

    textEdit->installEventFilter(this);
    verticalScrollBar->installEventFilter(this);
    textEdit_show->setReadOnly(true);
    textEdit->verticalScrollBar()->hide();
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // A contact without a picture keeps the default one.
    if (!friendInfo.icon.isEmpty()) label_icon->setHeadImage(friendInfo.icon, false);
    // Shown while it has the focus only.
    verticalScrollBar->hide();
    // Every chat window sends with Enter.
    SystemInformation::Instance()->sendMessageShortCut = true;

    connect(nim_zelquor::MsgLogCallback::GetInstance(),
            &nim_zelquor::MsgLogCallback::signal_GetMsgLogByP2PCallBack, this,
            &ChatForm::slot_GetMsgLogByP2PCallBack, Qt::BlockingQueuedConnection);
    MsgLogModule::QueryMsg(friendInfo.accid.toStdString(), 0, kLocalHistory, 0);
}

ChatForm::~ChatForm() {
    dropIMCalls();
    delete faceForm;
    delete screenshotTool;
    delete personalData.data();
    if (imageManager) imageManager->deleteLater();
    if (historyImageManager) historyImageManager->deleteLater();
}

void ChatForm::buildForm() {
    setObjectName("ChatForm");
    setMinimumSize(651, 422);
    QWidget* body =
        DialogFrame::body(this,
                          "QWidget#widget{background:#fdfdfd;border-radius:6px;}"
                          "QWidget#widget_top{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #125ccf,"
                          "stop:1 #3d9af5);border-top-left-radius:6px;border-top-right-radius:6px;}"
                          "QWidget#widget_send{background:#fdfdfd;border-top:1px solid #dcdcdc;}"
                          "QWidget#widget_history{background:#f4f6f9;border-left:1px solid #dcdcdc;"
                          "border-bottom-right-radius:6px;}");
    auto* column = static_cast<QVBoxLayout*>(body->layout());

    auto* top = new QWidget(body);
    top->setObjectName("widget_top");
    top->setFixedHeight(46);
    top->setAttribute(Qt::WA_StyledBackground);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(12, 0, 10, 0);
    label_icon = new RecPicToRound(top);
    label_icon->setObjectName("label_icon");
    label_icon->setFixedSize(32, 32);
    label_icon->setCursor(Qt::PointingHandCursor);
    label_icon->setStyleSheet("border-radius:16px;");
    label_icon->setHeadImagePath(":/OverallControl/Resources/OverallControl/touxiang.png");
    label_nick = new QLabel(top);
    label_nick->setObjectName("label_nick");
    label_nick->setTextFormat(Qt::PlainText);
    label_nick->setMinimumHeight(30);
    label_nick->setMaximumHeight(35);
    label_nick->setStyleSheet("font-size:15px;color:#ffffff;background:transparent;");
    auto* minButton =
        toolButton(top, "pushButton_min", QStringLiteral("最小化"),
                   "QPushButton{border:none;image:url(:/ClassRoomN/Resources/ChatRommN/minimize.png);}");
    pushButton_max =
        toolButton(top, "pushButton_max", QStringLiteral("最大化"),
                   "QPushButton{border:none;image:url(:/ClassRoomN/Resources/ChatRommN/maxmize.png);}"
                   "QPushButton:checked{image:url(:/OverallControl/Resources/OverallControl/restore.png);}");
    pushButton_max->setCheckable(true);
    auto* closeButton =
        toolButton(top, "pushButton_close", QStringLiteral("关闭"),
                   "QPushButton{border:none;image:url(:/ClassRoomN/Resources/ChatRommN/closed.png);}");
    topRow->addWidget(label_icon);
    topRow->addSpacing(8);
    topRow->addWidget(label_nick, 1);
    topRow->addWidget(minButton);
    topRow->addWidget(pushButton_max);
    topRow->addWidget(closeButton);
    column->addWidget(top);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(0);
    widget_chat = new QWidget(body);
    widget_chat->setObjectName("widget_chat");
    widget_chat->setMinimumSize(360, 354);
    widget_chat->setAttribute(Qt::WA_StyledBackground);
    auto* chatColumn = new QVBoxLayout(widget_chat);
    chatColumn->setSpacing(0);
    chatColumn->setContentsMargins(0, 0, 0, 0);
    textEdit_show = new MyTextEdit(widget_chat);
    textEdit_show->setObjectName("textEdit_show");
    textEdit_show->setMinimumSize(360, 226);
    textEdit_show->setStyleSheet(
        "QTextEdit{font-size:12px;color:#5f6467;border:none;background:#fdfdfd;}"
        "QScrollBar:vertical{width:10px;}");
    chatColumn->addWidget(textEdit_show, 1);

    auto* send = new QWidget(widget_chat);
    send->setObjectName("widget_send");
    send->setFixedHeight(128);
    send->setAttribute(Qt::WA_StyledBackground);
    auto* sendColumn = new QVBoxLayout(send);
    sendColumn->setContentsMargins(10, 4, 10, 6);
    auto* tools = new QHBoxLayout;
    pushButton_face = toolButton(send, "pushButton_face", QStringLiteral("表情"),
                                 threeImages("pushButton_face", ":/ClassRoom/Resources/ClassRoom/smile"));
    auto* cutButton =
        toolButton(send, "pushButton_cut", QStringLiteral("截图(Alt+c)"),
                   threeImages("pushButton_cut", ":/ClassRoom/Resources/ClassRoom/screenshots"));
    cutButton->setShortcut(QKeySequence("Alt+C"));
    auto* historyButton =
        toolButton(send, "pushButton_history", QStringLiteral("聊天记录"),
                   threeImages("pushButton_history", ":/ClassRoomN/Resources/ChatRommN/history"));
    tools->addWidget(pushButton_face);
    tools->addWidget(cutButton);
    tools->addStretch();
    tools->addWidget(historyButton);
    sendColumn->addLayout(tools);
    auto* inputRow = new QHBoxLayout;
    textEdit = new MyTextEdit(send);
    textEdit->setObjectName("textEdit");
    textEdit->setFixedHeight(59);
    textEdit->setStyleSheet("QTextEdit{font-size:12px;color:#5f6467;border:none;background:#fdfdfd;}");
    verticalScrollBar = new QScrollBar(Qt::Vertical, send);
    verticalScrollBar->setObjectName("verticalScrollBar");
    verticalScrollBar->setFixedSize(8, 60);
    inputRow->addWidget(textEdit);
    inputRow->addWidget(verticalScrollBar);
    sendColumn->addLayout(inputRow);
    auto* sendRow = new QHBoxLayout;
    sendRow->addStretch();
    auto* sendButton = new QPushButton(QStringLiteral("发送"), send);
    sendButton->setObjectName("pushButton_send");
    sendButton->setToolTip(QStringLiteral("发送"));
    sendButton->setFixedSize(74, 24);
    sendButton->setCursor(Qt::PointingHandCursor);
    sendButton->setStyleSheet(
        "QPushButton{border:none;border-radius:4px;background:#1a6fe3;color:#ffffff;font-size:12px;"
        "border-image:url(:/ClassRoomN/Resources/ChatRommN/send_button_default.png);}"
        "QPushButton:hover{border-image:url(:/ClassRoomN/Resources/ChatRommN/send_button_hover.png);}"
        "QPushButton:pressed{border-image:url(:/ClassRoomN/Resources/ChatRommN/send_button_pressed.png);}");
    sendRow->addWidget(sendButton);
    sendColumn->addLayout(sendRow);
    chatColumn->addWidget(send);
    lower->addWidget(widget_chat, 1);

    widget_history = new QWidget(body);
    widget_history->setObjectName("widget_history");
    widget_history->setMinimumSize(269, 354);
    widget_history->setAttribute(Qt::WA_StyledBackground);
    auto* historyColumn = new QVBoxLayout(widget_history);
    auto* historyTop = new QHBoxLayout;
    auto* historyTitle = new QLabel(QStringLiteral("聊天记录"), widget_history);
    historyTitle->setObjectName("label");
    auto* historyClose =
        toolButton(widget_history, "pushButton_His_close", QStringLiteral("关闭聊天记录"),
                   threeImages("pushButton_His_close", ":/ClassRoomN/Resources/ChatRommN/history_closed"));
    historyTop->addWidget(historyTitle);
    historyTop->addStretch();
    historyTop->addWidget(historyClose);
    historyColumn->addLayout(historyTop);
    textEdit_His_content = new MyTextEdit(widget_history);
    textEdit_His_content->setObjectName("textEdit_His_content");
    textEdit_His_content->setReadOnly(true);
    textEdit_His_content->setStyleSheet("QTextEdit{border:none;background:transparent;}");
    historyColumn->addWidget(textEdit_His_content, 1);
    lower->addWidget(widget_history);
    column->addLayout(lower, 1);

    connect(cutButton, &QPushButton::clicked, this, &ChatForm::slot_cut);
    connect(pushButton_face, &QPushButton::clicked, this, &ChatForm::slot_face);
    connect(sendButton, &QPushButton::clicked, this, &ChatForm::slot_send);
    connect(closeButton, &QPushButton::clicked, this, &ChatForm::slot_close);
    connect(historyButton, &QPushButton::clicked, this, &ChatForm::slot_history);
    connect(minButton, &QPushButton::clicked, this, &ChatForm::showMinimized);
    connect(pushButton_max, &QPushButton::clicked, this, &ChatForm::slot_showMaximized);
    connect(label_icon, &RecPicToRound::signal_clicked, this, &ChatForm::slot_showPersonDate);
    connect(verticalScrollBar, &QScrollBar::valueChanged, this, &ChatForm::slot_setVerValue);
    connect(textEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatForm::slot_setValue);
    connect(textEdit->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatForm::slot_setRang);
    connect(historyClose, &QPushButton::clicked, this, &ChatForm::slot_closeHistory);
}

QString ChatForm::nowText() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"); }

bool ChatForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textEdit && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
            textEdit->moveCursor(QTextCursor::End);
            textEdit->insertPlainText("\n");
            return true;
        }
        if (enter) {
            if (!textEdit->toPlainText().simplified().isEmpty()) slot_send();
            return true;
        }
    } else if (watched == verticalScrollBar) {
        if (event->type() == QEvent::FocusIn) verticalScrollBar->show();
        if (event->type() == QEvent::FocusOut) verticalScrollBar->hide();
    }
    return BaseDialog::eventFilter(watched, event);
}

void ChatForm::slot_setValue(int val) { verticalScrollBar->setValue(val); }
void ChatForm::slot_setRang(int min, int max) { verticalScrollBar->setRange(min, max); }
void ChatForm::slot_setVerValue(int val) { textEdit->verticalScrollBar()->setValue(val); }

void ChatForm::slot_send() {
    sendInputContent();
    textEdit->clear();
    textEdit->setFocus();
}

void ChatForm::sendInputContent() {
    const InputWalk walk = walkInput(textEdit->document());
    const QString own = UserSelf::Instance()->nick;
    for (const QString& path : walk.picturePaths) {
        appendImageMessage(own, nowText(), path);
        sendImageMessage(path);
    }
    if (walk.text.isEmpty()) return;
    ChatContent content;
    content.text = walk.text;
    appendTextMessage(own, nowText(), content);
    sendTextMessage(walk.text);
}

static nim::MessageSetting ownSetting() {
    nim::MessageSetting setting;
    UserSelf* self = UserSelf::Instance();
    setting.server_ext_ = makeServerExtension(self->icon, self->signature);
    return setting;
}

void ChatForm::sendTextMessage(QString text) {
    const std::string msg = TalkModule::CreateTextMessage(
        friendInfo.accid.toStdString(), 0, nim::nim_tool_get_uuid(), text.toStdString(), ownSetting());
    TalkModule::SendMsg(msg);
}

void ChatForm::sendImageMessage(QString path) {
    TalkModule::SendImageMessage(friendInfo.accid.toStdString(), path.toStdString(), ownSetting());
}

void ChatForm::slot_face() {
    if (!faceForm) {
        faceForm = new FaceForm(nullptr);
        connect(faceForm, &FaceForm::signal_imagePath, this, &ChatForm::slot_imagePath);
    }
    const QPoint button = pushButton_face->mapToGlobal(QPoint(0, 0));
    if (button.x() > faceForm->width())
        faceForm->move(x() - faceForm->width() / 2 + 28, y() + height() - faceForm->height() - 135);
    else
        faceForm->move(-8, button.y() - faceForm->height());
    faceForm->show();
}

void ChatForm::slot_imagePath(QString path) {
    makeImageTag(path);
    textEdit->insertHtml(path);
    textEdit->setFocus();
}

void ChatForm::slot_cut() { screenshotTool->startCapture(); }

void ChatForm::slot_appendImagePath(QString imagePath) {
    if (appendPicture(textEdit->document(), imagePath)) textEdit->setFocus();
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
    friendInfo.alias = changeNick;
    label_nick->setText(changeNick);
    emit signal_changeItemRemark(friendInfo, changeNick);
}

void ChatForm::slot_showMaximized(bool status) {
    maximized = status;
    showHistoryPane(historyOpen);
}

void ChatForm::slot_close() { close(); }

void ChatForm::dropIMCalls() {
    QObject::disconnect(nim_zelquor::MsgLogCallback::GetInstance(), nullptr, this, nullptr);
    // A queued result dropped here also releases the IM thread waiting for it.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void ChatForm::closeEvent(QCloseEvent* event) {
    // The main window deletes the window from the signal: later results are for nobody.
    dropIMCalls();
    if (!closing) {
        closing = true;
        emit signal_close(friendInfo.accid);
    }
    event->accept();
}
