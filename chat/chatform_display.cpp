// What the chat window shows: messages in the conversation view and the history pane, received
// pictures with their downloads, and the history queries.
#include <QDateTime>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextImageFormat>

#include "chatform.h"
#include "chatformats.h"
#include "chatimagedownload.h"
#include "msglogmodule.h"
#include "mytextedit.h"
#include "picturefolder.h"
#include "userself.h"
#include "ui_chatform.h"

namespace {
constexpr int kPictureSide = 200;
constexpr int kOnlineHistory = 100;
// ChatFormats::time parses these strings with the same pattern; if the two differ, the time line
// comes out empty.
const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";

// The stamp is in milliseconds and the rest is cut off: 1700000000999 becomes second 1700000000,
// shown in local time.
QString timeOf(int64_t timetag) {
    return QDateTime::fromSecsSinceEpoch(timetag / 1000).toString(kTimeFormat);
}
}  // namespace

// Adds the sender line, the time and then the body. A null bodyHtml, as opposed to an empty one,
// selects the picture. `own` compares the shown name with our nick, so callers must pass that nick
// unchanged for our messages.
void ChatForm::appendMessage(MyTextEdit* view, bool history, const QString& senderName, const QString& time,
                             const QString& bodyHtml, const QString& picturePath) {
    using namespace ChatFormats;
    const View v = history ? View::History : View::Conversation;
    const bool own = senderName == UserSelf::Instance()->nick;
    view->append(header(senderName, own, v));
    // append() does not move the view's cursor, and the time is inserted at that cursor, so it has
    // to go to the end first.
    view->moveCursor(QTextCursor::End);
    view->textCursor().insertHtml(ChatFormats::time(time, own, v));
    if (bodyHtml.isNull()) {
        // Opens an empty paragraph, because appendPicture inserts at the very end of the document
        // and would otherwise put the picture on the time line.
        view->append(QString());
        insertPicture(view, picturePath);
        return;
    }
    view->append(bodyHtml);
    scrollToEnd(view);
}

void ChatForm::scrollToEnd(MyTextEdit* view) {
    if (!fillingHistory) view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

bool ChatForm::appendPicture(QTextDocument* doc, const QString& path) {
    QImage picture(path);
    if (picture.isNull()) return false;
    // The box is capped by the picture's own size, so nothing is enlarged: 800 x 400 becomes 200 x
    // 100, 100 x 50 stays, and 800 x 100 gets a 200 x 100 box and ends as 200 x 25.
    picture = picture.scaled(qMin(picture.width(), kPictureSide), qMin(picture.height(), kPictureSide),
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QString name = "file:///" + path;
    // The resource's URL and the format's name must be equal: the document finds the scaled
    // picture by that name.
    doc->addResource(QTextDocument::ImageResource, QUrl(name), picture);
    // A cursor of its own leaves the user's cursor and selection where they are.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(picture.width());
    format.setHeight(picture.height());
    cursor.insertImage(format);
    return true;
}

void ChatForm::insertPicture(MyTextEdit* view, const QString& path) {
    if (appendPicture(view->document(), path)) scrollToEnd(view);
}

void ChatForm::appendTextMessage(QString senderName, QString time, ChatContent content) {
    // An empty text adds nothing, not even a sender line.
    if (content.text.isEmpty()) return;
    appendMessage(ui->textEdit_show, false, senderName, time,
                  ChatFormats::body(content, ChatFormats::View::Conversation), QString());
}

void ChatForm::appendHistoryTextMessage(QString senderName, QString time, ChatContent content) {
    if (content.text.isEmpty()) return;
    appendMessage(ui->textEdit_His_content, true, senderName, time,
                  ChatFormats::body(content, ChatFormats::View::History), QString());
}

void ChatForm::appendImageMessage(QString senderName, QString time, QString path) {
    // The null body is what makes appendMessage take the picture branch.
    appendMessage(ui->textEdit_show, false, senderName, time, QString(), path);
}

void ChatForm::appendHistoryImageMessage(QString senderName, QString time, QString path) {
    appendMessage(ui->textEdit_His_content, true, senderName, time, QString(), path);
}

// Looks for the file in three steps: the message's local path, the folder of received pictures by
// MD5 and extension, then a download. The attachment is parsed only if the first step fails, and
// the download reuses its fields.
void ChatForm::showImageMessage(const nim::IMMessage& msg, QString senderName, bool toHistory) {
    QString path;
    // Only our own sent picture has a local path; a peer's path names nothing here.
    const QString local = QString::fromStdString(msg.local_res_path_);
    if (!local.isEmpty() && storedPictureExists(local)) path = local;
    nim::IMImage image;
    if (path.isEmpty()) {
        nim::IMImage::FromJsonString(msg.attach_, &image);
        const QString stored =
            receivedImagePath(UserSelf::Instance()->userIdText, image.md5_, image.file_extension_);
        if (!stored.isEmpty() && storedPictureExists(stored)) path = stored;
    }
    if (path.isEmpty()) {
        // The task carries the sender and stamp because the message is gone when the reply comes.
        // The picture is appended on arrival, so it stands below messages shown in the meantime.
        ImageDownloadTask task{image.md5_, image.file_extension_, senderName.toStdString(), msg.timetag_};
        const QString url = QString::fromStdString(image.url_);
        if (toHistory)
            requestHistoryImage(url, task);
        else
            requestImage(url, task);
        return;
    }
    if (toHistory)
        appendHistoryImageMessage(senderName, timeOf(msg.timetag_), path);
    else
        appendImageMessage(senderName, timeOf(msg.timetag_), path);
}

void ChatForm::requestImage(QString url, ImageDownloadTask task) {
    // Made once, which also keeps the connect single; a second one would run the slot twice for
    // each reply. The history pane has its own manager, so the finishing slot tells which view the
    // picture belongs to.
    if (!imageManager) {
        imageManager = new QNetworkAccessManager;
        connect(imageManager, &QNetworkAccessManager::finished, this, &ChatForm::replyFinished);
    }
    requestChatImage(imageManager, pendingDownloads, url, task);
}

void ChatForm::requestHistoryImage(QString url, ImageDownloadTask task) {
    if (!historyImageManager) {
        historyImageManager = new QNetworkAccessManager;
        connect(historyImageManager, &QNetworkAccessManager::finished, this, &ChatForm::replyOnlineFinished);
    }
    requestChatImage(historyImageManager, pendingHistoryDownloads, url, task);
}

void ChatForm::replyFinished(QNetworkReply* reply) {
    ImageDownloadTask task;
    const QString path =
        finishChatImageDownload(reply, pendingDownloads, UserSelf::Instance()->userIdText, &task);
    // An empty path means there is no picture to show, and the view stays as it was.
    if (!path.isEmpty()) appendImageMessage(QString::fromStdString(task.sender), task.timeText(), path);
}

void ChatForm::replyOnlineFinished(QNetworkReply* reply) {
    ImageDownloadTask task;
    const QString path =
        finishChatImageDownload(reply, pendingHistoryDownloads, UserSelf::Instance()->userIdText, &task);
    if (!path.isEmpty())
        appendHistoryImageMessage(QString::fromStdString(task.sender), task.timeText(), path);
}

void ChatForm::slot_GetMsgLogByP2PCallBack(const std::string& id, const nim::QueryMsglogResult& result,
                                           bool isOnline) {
    // Each open chat window receives each answer; only the one for this contact is taken.
    if (QString::fromStdString(id) != friendInfo.accid) return;
    UserSelf* self = UserSelf::Instance();
    MyTextEdit* view = isOnline ? ui->textEdit_His_content : ui->textEdit_show;
    // Painting and scrolling are held back together while the messages go in, so a long answer
    // costs one repaint and one scroll.
    view->setUpdatesEnabled(false);
    fillingHistory = true;
    // Walked from back to front: entries A, B, C appear as C, B, A from the top, with the first
    // entry at the bottom. Types other than text and image are skipped.
    for (auto it = result.msglogs_.rbegin(); it != result.msglogs_.rend(); ++it) {
        const nim::IMMessage& msg = *it;
        const QString name = ChatFormats::senderName(msg.sender_accid_, friendInfo.accid,
                                                     friendInfo.displayName(), self->userIdText, self->nick);
        if (msg.type_ == nim::kNIMMessageTypeText) {
            ChatContent content;
            content.text = QString::fromStdString(msg.content_);
            if (isOnline)
                appendHistoryTextMessage(name, timeOf(msg.timetag_), content);
            else
                appendTextMessage(name, timeOf(msg.timetag_), content);
        } else if (msg.type_ == nim::kNIMMessageTypeImage) {
            showImageMessage(msg, name, isOnline);
        }
    }
    // Cleared before the last scrollToEnd, which does nothing while it is set.
    fillingHistory = false;
    view->setUpdatesEnabled(true);
    scrollToEnd(view);
}

void ChatForm::slot_history() {
    if (historyOpen) {
        slot_closeHistory();
        return;
    }
    // The pane opens empty and fills when the answer arrives with isOnline set. A second click
    // takes the branch above and closes it.
    historyOpen = true;
    showHistoryPane(true);
    MsgLogModule::QueryMsgOnline(friendInfo.accid.toStdString(), 0, kOnlineHistory, 0, 0, 0, false, false);
}

void ChatForm::slot_closeHistory() {
    historyOpen = false;
    // Each opening queries again, so text left here would show twice.
    ui->textEdit_His_content->clear();
    showHistoryPane(false);
}

// Open, the window is at least 1302 x 633 and may grow; closed, equal minimum and maximum fix it
// at 764 x 633. The chat area's lower right corner is rounded only when no pane stands beside it.
void ChatForm::showHistoryPane(bool show) {
    ui->widget_chat->setStyleSheet(
        show ? "background:#fdfdfd;border-bottom-left-radius:6px;border-bottom-right-radius:0px;"
             : "background:#fdfdfd;border-bottom-left-radius:6px;border-bottom-right-radius:6px;");
    ui->widget_history->setVisible(show);
    if (maximized) {
        // The closed pane's fixed size would hold a maximised window at 764 x 633.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        showMaximized();
        return;
    }
    if (show) {
        setMinimumSize(1302, 633);
        setBaseSize(1302, 633);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // The minimum comes down from 1302 first, so that the maximum of 764 does not fall below
        // it.
        setMinimumSize(764, 633);
        setBaseSize(764, 633);
        setMaximumSize(764, 633);
    }
    showNormal();
}
