// The classroom's chat panel: sending text and pictures, the chat view's formats, received pictures,
// flowers, the room-wide mute and the reload after a message flood.
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QUrl>

#include "chatimagedownload.h"
#include "chatroomcallback.h"
#include "chatroommodule.h"
#include "chatviewfollower.h"
#include "chatviewwriter.h"
#include "classhallform.h"
#include "facecode.h"
#include "faceform.h"
#include "log.h"
#include "memberlistitemmodel.h"
#include "nim_def.h"
#include "picturefolder.h"
#include "shutscreenpixmap.h"
#include "ui_classhallform.h"
#include "userself.h"

namespace {
// In milliseconds, as QTimer::start takes it: after a flower the button stays off for ten seconds.
constexpr int kFlowerLockMs = 10000;
// How many messages are asked back from the room's history once a flood has emptied the view.
constexpr int kFloodReload = 20;
const QString kOwnName = QString::fromUtf8("我");
const QString kFilePrefix = QStringLiteral("file:///");

QString nowText() { return QTime::currentTime().toString("hh:mm:ss"); }

QString roomMuteLine(bool muted) {
    return MemberRules::orangeLine(QString::fromUtf8(muted ? "教室 被 禁言" : "教室 被  解除禁言"));
}
}  // namespace

void ClassHallForm::createChatPanel() {
    // Nobody undoes a read-only view: its history would hold every line of the lesson, and the document
    // compacts the text of removed lines only without one.
    ui->textEdit_MessageShow->setUndoRedoEnabled(false);
    // The timeline works on the view's own document, so the two have to be emptied together (see
    // slot_MsgTooMuchCallBack).
    m_chatLines = ChatTimeline(ui->textEdit_MessageShow->document());
    // The on-mic queue's panel opens and closes above the view.
    new ChatViewFollower(ui->textEdit_MessageShow);
    // The emoticon picker and the screenshot tool are made when first asked for (see their buttons): most
    // of a class is watched without them.
    m_flowerTimer = new QTimer(this);
    // The timer is not single-shot; slot_enableSendFlower stops it, or it would fire again every
    // ten seconds.
    connect(m_flowerTimer, &QTimer::timeout, this, &ClassHallForm::slot_enableSendFlower);
}

// Neither window is given a parent when it is made, so Qt's ownership does not delete them with
// the form. Either may still be null if its button was not used, which delete accepts. The
// pointers are reset because the click handlers take a non-null one for a live window.
void ClassHallForm::destroyChatPanel() {
    delete m_faceForm;
    m_faceForm = nullptr;
    delete m_screenshot;
    m_screenshot = nullptr;
}

void ClassHallForm::connectChat() {
    // The emitting thread stands still until the slot returns, so a slow slot holds up the sender.
    // The signals must come from another thread than this window's: a blocking connection within
    // one thread deadlocks.
    const auto blocking = Qt::BlockingQueuedConnection;
    auto* room = nim_zelquor::ChatRoomCallback::GetInstance();
    connect(room, &nim_zelquor::ChatRoomCallback::signal_RecivceRoomTextCallBack, this,
            &ClassHallForm::slot_ReceiveMsgCallBackTextCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_RecivceRoomImageCallBack, this,
            &ClassHallForm::slot_ReceiveMsgCallBackImageCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_RecivceRoomFlowerCallBack, this,
            &ClassHallForm::slot_AppendFlower, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_RecivceRoomAllMebTempMuteCallBack, this,
            &ClassHallForm::slot_AllMebTempMute, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_MsgTooMuchCallBack, this,
            &ClassHallForm::slot_MsgTooMuchCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomSendAck, this,
            &ClassHallForm::slot_ChatRoomSendAck, blocking);
}

// ---- the view ---------------------------------------------------------------------------------------------

void ClassHallForm::appendChatHtml(const QString& html) { appendChatHtml(html, kChatNow); }

void ClassHallForm::appendChatHtml(const QString& html, int64_t timetag) {
    addChatLine(timetag, [&html](QTextCursor& at) { ChatViewWriter::writeHtml(at, html); });
}

// New lines of text, pictures, flowers and notices all pass through here. kChatNow stands for a
// line made on this side and takes the present clock; other values go to the timeline as the
// message's own time. The returned cursor marks the end of the line, and callers keep it to add to
// that line later: a picture that has arrived, or the mark of an unsent message.
QTextCursor ClassHallForm::addChatLine(int64_t timetag, const ChatTimeline::Draw& draw) {
    QTextCursor end;
    ChatViewWriter::keepingPlace(ui->textEdit_MessageShow, [&] {
        end = timetag == kChatNow ? m_chatLines.addNow(QDateTime::currentMSecsSinceEpoch(), draw)
                                  : m_chatLines.add(timetag, draw);
    });
    return end;
}

// Empties the document alone. The timeline and the kept picture places still refer to the old
// text, so a caller that goes on writing must clear those too.
void ClassHallForm::clearChatView() { ui->textEdit_MessageShow->clear(); }

// An empty text writes no line and gives a null cursor, which showUnsent checks for before it
// marks a line. The time tag counts milliseconds since the epoch and is shown as local time.
QTextCursor ClassHallForm::showChatText(int64_t timetag, const QString& nick, const QString& text) {
    if (text.isEmpty()) return QTextCursor();
    const QString time =
        timetag == kChatNow ? nowText() : QDateTime::fromMSecsSinceEpoch(timetag).toString("hh:mm:ss");
    return addChatLine(timetag, [&](QTextCursor& at) {
        ChatViewWriter::writeText(at, nick, text, time, ChatViewWriter::colourOf(nick));
    });
}

// With an empty path just the header is written, and the returned cursor is where replyFinished
// puts the picture later.
QTextCursor ClassHallForm::showChatImage(int64_t timetag, const QString& nick, const QString& time,
                                         const QString& path) {
    return addChatLine(timetag, [&](QTextCursor& at) {
        ChatViewWriter::writeHeader(at, nick, time, ChatViewWriter::colourOf(nick));
        if (!path.isEmpty()) ChatViewWriter::writePicture(ui->textEdit_MessageShow, at, path);
    });
}

// Goes to the newest line on purpose, unlike addChatLine, which keeps the reader's place: after
// sending, users should see their own message even if they had scrolled up.
void ClassHallForm::selectChatPage() {
    QTextEdit* view = ui->textEdit_MessageShow;
    view->moveCursor(QTextCursor::End);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ui->radioButton_member->setChecked(false);
    ui->stackedWidget->setCurrentIndex(0);
    ui->radioButton_chat->setChecked(true);
}

// ---- sending ----------------------------------------------------------------------------------------------

void ClassHallForm::on_pushButton_sendMsg_clicked() {
    // A lone picture counts as content here, since it stands in the plain text as one character.
    // Input of nothing but spaces also passes, but simplified() then leaves nothing to send and
    // the box is just cleared.
    if (ui->textEdit_information->toPlainText().isEmpty()) return;
    sendChatInput();
}

// One input can become several messages: each picture file goes out on its own first, then the
// rest as one text with emoticons turned into their codes. For "hi", a space, an emoticon, a photo
// and " bye", the marks are 3 and 4: the photo is sent and its character dropped, the emoticon's
// character becomes its code, and the text follows last.
void ClassHallForm::sendChatInput() {
    MyTextEdit* input = ui->textEdit_information;
    // Line breaks and runs of spaces shrink to single spaces, which shifts positions, so the marks
    // must be taken from this result and not from the document. The picture characters are not
    // white space, so their number and order survive.
    QString out = input->toPlainText().simplified();
    // Each picture of the input stands as one object-replacement character, in document order.
    QList<int> marks;
    for (int i = 0; i < out.size(); ++i)
        if (out.at(i) == QChar::ObjectReplacementCharacter) marks << i;

    struct Replacement {
        int at;
        QString with;  // empty: the character goes
    };
    QList<Replacement> replacements;
    // Counts pictures over all blocks and fragments; the n-th picture met in the document belongs
    // to the n-th mark.
    int n = 0;
    for (QTextBlock block = input->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid()) continue;
            const QString name = image.name();
            // Equal neighbouring pictures share one fragment.
            for (int k = 0; k < fragment.length(); ++k, ++n) {
                if (n >= marks.size()) break;
                const int at = marks.at(n);
                // The prefix tells a picture file from an emoticon, whose image name does not
                // carry it.
                const int prefix = name.indexOf(kFilePrefix);
                if (prefix >= 0) {
                    QString path = name.mid(prefix + kFilePrefix.size());
                    // Cuts the name at its first line break, if there is one: "C:/a.png" followed
                    // by a break and more text gives "C:/a.png".
                    path = path.left(path.indexOf('\n') < 0 ? path.size() : path.indexOf('\n'));
                    // Skipping still advances n through the loop's step, so the pictures after
                    // this one keep their own marks.
                    if (fileTypeFolder(QFileInfo(path).suffix().toStdString()) != "image") continue;
                    const std::string id = ChatRoomModule::SendImageMessage(roomId(), path);
                    // The receiving slots show a message only if claim() accepts its id. Claiming
                    // our own id at once keeps a copy that comes back from the room from being
                    // shown a second time.
                    m_chatLines.claim(id);
                    // The line appears before the service has answered. The record keeps its end
                    // cursor, for the unsent mark, and the sending time, from which the timeout is
                    // judged.
                    m_chatSends.sent({id, QString(), path, showChatImage(kChatNow, kOwnName, nowText(), path),
                                      QDateTime::currentMSecsSinceEpoch()});
                    replacements << Replacement{at, QString()};
                } else {
                    // A copy, because faceCodeFromImageName rewrites its argument while name is
                    // needed again for equal pictures in the same fragment.
                    QString code = name;
                    faceCodeFromImageName(code);
                    replacements << Replacement{at, code};
                }
            }
        }
    }
    // From the end, so earlier positions stay valid.
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) out.replace(it->at, 1, it->with);

    // Input of picture files alone is empty by now, and no text message follows them.
    if (!out.isEmpty()) {
        const std::string id = ChatRoomModule::SendTextMessage(roomId(), out.toUtf8().toStdString());
        m_chatLines.claim(id);
        m_chatSends.sent(
            {id, out, QString(), showChatText(kChatNow, kOwnName, out), QDateTime::currentMSecsSinceEpoch()});
    }
    // Cleared before any answer is known; showUnsent puts a refused or unanswered message back.
    input->clear();
    selectChatPage();
    // The extra 100 ms make sure that the messages just sent are past their limit when the check
    // runs. With this window as context, the call is dropped if the window is gone by then.
    QTimer::singleShot(ChatSendTracker::kAckTimeoutMs + 100, this, &ClassHallForm::expireUnsentChat);
}

void ClassHallForm::slot_ChatRoomSendAck(int64_t room_id, int code, int msg_type, const std::string& msg_id,
                                         const std::string& attach) {
    if (m_left || room_id != roomId()) return;
    ChatSendTracker::Message refused;
    // Asked before the success return, because the tracker has to hear of accepted messages as
    // well: otherwise they would be left to expire and be reported as unsent.
    const bool own = m_chatSends.answered(msg_id, code, &refused);
    if (code == nim::kNIMResSuccess) return;
    // Refused notices matter to the teacher's window alone; for others the result is kNoNotice and
    // nothing is recorded below.
    const int notice = isTeacher() ? ChatSendTracker::noticeOf(msg_type, attach) : ChatSendTracker::kNoNotice;
    LogWrite(LOG_WARMING, "ChatRoom %lld: own message (type %d, %s) refused, code %d",
             static_cast<long long>(room_id), msg_type,
             own      ? "chat"
             : notice ? "notice"
                      : "other",
             code);
    // Attach "4" is kept as 3, "5" as 4 and anything else as 5.
    if (notice == ChatSendTracker::kShareNotice)
        m_refusedShareFlag = attach == "4" ? 3 : attach == "5" ? 4 : 5;
    // Or-ed in, so that notices refused earlier stay recorded beside this one.
    m_refusedNotices |= notice;
    if (own) showUnsent(refused, code);
    // A window that already knows it is out of the room does not start entering again from here.
    // Otherwise several refusals in a row would each do so.
    if (!ChatSendTracker::outOfRoom(code) || !m_inChatRoom) return;
    // The service does not have this member in the room, whatever the window thought: in again.
    LogWrite(LOG_WARMING, "ChatRoom %lld: not in the room by the service's word, entering it again",
             static_cast<long long>(room_id));
    setRoomLost();
    enterChatRoom();
}

// No answer within the limit is handled like a refusal, with the timeout code as its reason.
// Messages answered in the meantime are not among the expired ones.
void ClassHallForm::expireUnsentChat() {
    if (m_left) return;
    for (const ChatSendTracker::Message& message : m_chatSends.expired(QDateTime::currentMSecsSinceEpoch()))
        showUnsent(message, nim::kNIMResTimeoutError);
}

// Marks the message's own line, adds a line with the reason, then returns the content to the input
// box, where the user can send it again.
void ClassHallForm::showUnsent(const ChatSendTracker::Message& message, int code) {
    if (!message.lineEnd.isNull()) {
        ChatViewWriter::keepingPlace(ui->textEdit_MessageShow, [&] {
            // Written at the kept cursor, so the mark lands on the message's line even when others
            // have been added below it.
            ChatTimeline::addTo(message.lineEnd, [](QTextCursor& at) {
                ChatViewWriter::writeHtml(at, MemberRules::orangeLine(QString::fromUtf8("（未发送）")));
            });
        });
    }
    appendChatHtml(MemberRules::orangeLine(
        QString::fromUtf8("消息未发送：%1，已放回输入框，可再次发送").arg(ChatSendTracker::reason(code))));
    // A locked input holds the lock's text; the message stays only in the view then.
    if (m_inputLock.locked()) return;
    // A record holds either a picture path or a text, so a picture is finished here.
    if (!message.picture.isEmpty()) {
        slot_appendimagePath(message.picture);
        return;
    }
    MyTextEdit* input = ui->textEdit_information;
    if (input->toPlainText().isEmpty()) {
        // The text is the one that was sent, so emoticons come back as their codes. A draft
        // already in the box stays first: draft "b" and refused "a" give "b", then "a" on a new
        // line.
        input->setPlainText(message.text);
    } else {
        // As plain text: append() would take a text that looks like markup for markup.
        QTextCursor end(input->document());
        end.movePosition(QTextCursor::End);
        end.insertText('\n' + message.text);
    }
}

// Taken by value because makeImageTag turns the path into the markup to insert. The emoticon goes
// in at the user's cursor, whereas slot_appendimagePath adds at the end.
void ClassHallForm::slot_imagePath(QString path) {
    makeImageTag(path);
    ui->textEdit_information->insertHtml(path);
    ui->textEdit_information->setFocus();
}

// Serves both the screenshot tool and the return of an unsent picture. A file that does not load
// as an image leaves the input as it is.
void ClassHallForm::slot_appendimagePath(QString imagePath) {
    const QImage picture(imagePath);
    if (picture.isNull()) return;
    QTextCursor cursor(ui->textEdit_information->document());
    cursor.movePosition(QTextCursor::End);
    ChatViewWriter::insertNamedImage(ui->textEdit_information, cursor, imagePath, picture);
    ui->textEdit_information->setFocus();
}

// ---- receiving --------------------------------------------------------------------------------------------

void ClassHallForm::slot_ReceiveMsgCallBackTextCallBack(int64_t room_id, int64_t timetag,
                                                        const std::string& nick, const std::string& text,
                                                        const std::string& msgId) {
    // The claim stands last in the condition so that a message for another room does not use up
    // its id.
    if (m_left || room_id != roomId() || !m_chatLines.claim(msgId)) return;
    showChatText(timetag, QString::fromStdString(nick), QString::fromStdString(text));
}

void ClassHallForm::slot_ReceiveMsgCallBackImageCallBack(int64_t roomid, int64_t timetag,
                                                         const std::string& nick, const std::string& strjson,
                                                         const std::string& msgId) {
    if (m_left || roomid != roomId() || !m_chatLines.claim(msgId)) return;
    // Malformed JSON yields an empty object and thus empty fields instead of an error;
    // receivedImagePath then decides whether they make a usable path.
    const QJsonObject attach = QJsonDocument::fromJson(QByteArray::fromStdString(strjson)).object();
    ImageDownloadTask task;
    task.md5 = attach.value("md5").toString().toStdString();
    task.ext = attach.value("ext").toString().toStdString();
    task.sender = nick;
    task.timetag = timetag;
    const QString url = attach.value("url").toString();
    const QString path = receivedImagePath(UserSelf::Instance()->userIdText, task.md5, task.ext);
    if (path.isEmpty()) return;  // logged there
    // The path follows from the user's id, the MD5 and the extension, so a picture received before
    // is shown from disk without a new download.
    if (storedPictureExists(path)) {
        showChatImage(timetag, QString::fromStdString(nick), task.timeText(), path);
        return;
    }
    downloadChatImage(url, task);
}

// The picture's place is its header, written as its message comes; the picture goes there once stored,
// drawing only itself, however much was shown meanwhile.
void ClassHallForm::downloadChatImage(const QString& url, const ImageDownloadTask& task) {
    // Writes the header without a picture and files its end cursor under the URL, the key by which
    // replyFinished finds it.
    const auto placed = [&] {
        m_picturePlaces.insert(url, showChatImage(task.timetag, QString::fromStdString(task.sender),
                                                  task.timeText(), QString()));
    };
    // One download per URL, shown once; after a reload's clear its message takes a new place.
    if (m_pendingImages.contains(url)) {
        if (!m_picturePlaces.contains(url)) placed();
        return;
    }
    // Made with the first download and owned by the window. Connecting here, once, keeps
    // replyFinished from running several times for one reply.
    if (!m_imageDownloads) {
        m_imageDownloads = new QNetworkAccessManager(this);
        connect(m_imageDownloads, &QNetworkAccessManager::finished, this, &ClassHallForm::replyFinished);
    }
    // The header is written only if the request was really started, so no place waits for a reply
    // that cannot come.
    if (requestChatImage(m_imageDownloads, m_pendingImages, url, task)) placed();
}

// The download helper gives the stored file's path, empty on failure, and through its last
// argument the URL that the picture was requested under.
void ClassHallForm::replyFinished(QNetworkReply* reply) {
    QString url;
    const QString path =
        finishChatImageDownload(reply, m_pendingImages, UserSelf::Instance()->userIdText, nullptr, &url);
    // A picture that did not come leaves its header.
    const QTextCursor place = m_picturePlaces.take(url);
    if (path.isEmpty() || place.isNull()) return;
    ChatViewWriter::keepingPlace(ui->textEdit_MessageShow, [&] {
        ChatTimeline::addTo(place, [&](QTextCursor& at) {
            ChatViewWriter::writePicture(ui->textEdit_MessageShow, at, path);
        });
    });
}

void ClassHallForm::slot_MsgTooMuchCallBack(int64_t roomid) {
    if (m_left || roomid != roomId()) return;
    // View, timeline and picture places go together, and before the history is requested, so that
    // the returning messages start from an empty state. Running downloads are left alone: a
    // picture message that comes again finds its URL pending and takes a new place.
    clearChatView();
    m_chatLines.clear();
    m_picturePlaces.clear();
    ChatRoomModule::QueryMsgHistory(roomid, -1, kFloodReload);
}

// ---- flowers ----------------------------------------------------------------------------------------------

void ClassHallForm::on_pushButton_flower_clicked() {
    ui->pushButton_flower->setEnabled(false);
    ui->textEdit_MessageShow->verticalScrollBar()->setValue(
        ui->textEdit_MessageShow->verticalScrollBar()->maximum());
    m_flowerTimer->start(kFlowerLockMs);
    // SendFlower runs as an argument, so the flower is already sent when the slot claims its id; a
    // copy coming back from the room is then dropped.
    slot_AppendFlower(roomId(), UserSelf::Instance()->nick.toStdString(), kChatNow,
                      ChatRoomModule::SendFlower(roomId()));
    selectChatPage();
}

void ClassHallForm::slot_enableSendFlower() {
    if (m_flowerTimer->isActive()) m_flowerTimer->stop();
    // The end of the ten seconds is not enough by itself. Under a mute or a lock the button stays
    // off, and applyInputLock turns it on when that ends.
    if (m_classInfo.muteAll == 0 && !m_inputLock.locked()) ui->pushButton_flower->setEnabled(true);
}

void ClassHallForm::slot_AppendFlower(int64_t, const std::string& nickname, int64_t timetag,
                                      const std::string& msgId) {
    if (m_left || !m_chatLines.claim(msgId)) return;
    appendChatHtml(MemberRules::flowerLine(QString::fromStdString(nickname)), timetag);
}

// ---- the room-wide mute -----------------------------------------------------------------------------------

void ClassHallForm::setForbiddenButtonState(bool offerMute) {
    // The flag names what the next click will do, not the present state: a muted room passes false
    // and gets the button that lifts the mute.
    const QString normal = offerMute ? "forbidden_speak_default.png" : "agree_to_speak_default.png";
    const QString hover = offerMute ? "forbidden_speak_hover.png" : "agree_to_speak_hover.png";
    ui->pushButton_forbidden->setStyleSheet(
        QString("QPushButton{border-image:url(:/ClassRoom/Resources/ClassRoom/%1);border:none;}"
                "QPushButton:hover{border-image:url(:/ClassRoom/Resources/ClassRoom/%2);}")
            .arg(normal, hover));
    ui->pushButton_forbidden->setToolTip(QString::fromUtf8(offerMute ? "禁言" : "解除禁言"));
}

// The empty sender marks a change made by this window and not by a message from the room. A flag
// of 1 mutes; other values lift.
void ClassHallForm::applyRoomMute(int flag) { slot_AllMebTempMute(roomId(), std::string(), flag == 1); }

// Brings the input, its buttons and the flower in line with m_inputLock, and may be called again
// with nothing changed. The caller passes lifted when a mute has just ended.
void ClassHallForm::applyInputLock(bool lifted) {
    MyTextEdit* input = ui->textEdit_information;
    const bool locked = m_inputLock.locked();
    // The box's own enabled state serves as the memory of the last call, so it must be read before
    // setEnabled below changes it.
    const bool wasLocked = !input->isEnabled();
    if (locked) {
        // What the user was writing waits for the lock's end.
        if (!wasLocked && !input->document()->isEmpty()) m_lockedDraft = input->toHtml();
        // On a second call under a lock the box holds the lock's text, which the wasLocked test
        // above keeps out of the draft. A draft "hi" thus survives two locks in a row and returns
        // when the last one ends.
        input->setPlainText(m_inputLock.text());
    } else if (wasLocked) {
        // What a lock left in the box goes with it.
        input->clear();
        // Kept as HTML so that the pictures in the draft come back with its text.
        if (!m_lockedDraft.isEmpty()) input->setHtml(m_lockedDraft);
        m_lockedDraft.clear();
    }
    input->setEnabled(!locked);
    ui->pushButton_screenShots->setEnabled(!locked);
    ui->pushButton_face->setEnabled(!locked);
    ui->pushButton_sendMsg->setEnabled(!locked);
    // A mute that locks nothing (the room's, for staff) leaves the flower as the lesson set it.
    if (locked || lifted || wasLocked)
        ui->pushButton_flower->setEnabled(!locked && m_classInfo.classStatus == 1 && !isTeacher() &&
                                          !m_flowerTimer->isActive());
    // Only a lifted mute takes the focus: member answers and arrivals apply the room's state again.
    if (!locked && (lifted || wasLocked)) input->setFocus();
}

void ClassHallForm::slot_AllMebTempMute(int64_t room_id, const std::string& from, bool isMute) {
    if (m_left) return;
    LogWrite(LOG_DEBUG, "Recv Mute(%d) Message ,From %s in room %lld", isMute, from.c_str(),
             static_cast<long long>(room_id));
    if (room_id != roomId()) {
        LogWrite(LOG_WARMING, "Curr ChatRoom is %lld, Recv Mute Roomid is %lld",
                 static_cast<long long>(roomId()), static_cast<long long>(room_id));
        return;
    }
    // Local calls come with an empty sender and pass the same check as messages from the room.
    if (!MemberRules::roomMuteSenderEntitled(from, m_classInfo.teacherId,
                                             confirmedStaff(QString::fromStdString(from)))) {
        LogWrite(LOG_WARMING, "room mute from %s ignored, not the class's teacher", from.c_str());
        return;
    }
    if (!from.empty()) teacherChangedState();
    setForbiddenButtonState(!isMute);
    // Compared before muteAll is overwritten. A repeated mute sets the button, lock and member
    // list again but adds no second line to the chat.
    const bool changed = (m_classInfo.muteAll == 1) != isMute;
    m_classInfo.muteAll = isMute ? 1 : 0;
    m_inputLock.roomMuted = isMute;
    applyInputLock(!isMute && changed);
    if (changed) appendChatHtml(roomMuteLine(isMute));
    m_memberModel->setRoomMuted(isMute);
}

void ClassHallForm::on_pushButton_forbidden_clicked(bool) {
    // Both branches apply the change here without waiting for the room, so an echo of it finds
    // nothing changed. "8" lifts the mute and "7" sets it; the class flags go out after muteAll
    // has its new value.
    if (m_classInfo.muteAll == 1) {
        slot_AllMebTempMute(roomId(), std::string(), false);
        ChatRoomModule::SendAllMuteMessage(roomId(), "8");
    } else {
        ChatRoomModule::SendAllMuteMessage(roomId(), "7");
        slot_AllMebTempMute(roomId(), std::string(), true);
    }
    sendClassFlags();
}

// ---- emoticons and screenshots ----------------------------------------------------------------------------

void ClassHallForm::on_pushButton_face_clicked() {
    // Made once and then reused, so the signal is connected a single time and one click inserts
    // one emoticon.
    if (!m_faceForm) {
        m_faceForm = new FaceForm(nullptr);
        connect(m_faceForm, &FaceForm::signal_imagePath, this, &ClassHallForm::slot_imagePath);
    }
    const QPoint face = ui->pushButton_face->mapToGlobal(QPoint(0, 0));
    const int w = m_faceForm->width();
    const int h = m_faceForm->height();
    // With more room to the button's left than the picker is wide, the picker goes to the window's
    // lower right: window x 500, content 900 and picker 400 give 500 + 900 - 400 - 56 = 944.
    // Otherwise it sits at the screen's left edge, its bottom meeting the button's top: button y
    // 700 and height 300 give y 400.
    if (face.x() > w)
        m_faceForm->move(x() + ui->widget_content->width() - w - 56, y() + height() - h - 30);
    else
        m_faceForm->move(-8, face.y() - h);
    m_faceForm->show();
}

void ClassHallForm::on_pushButton_screenShots_clicked() {
    if (!m_screenshot) {
        // Made for this capture and let go when it ends (eventFilter): it holds the desktop twice over at
        // full size and a shared segment as large, some 24 MB on a 1080p screen.
        m_screenshot = new ShutScreenPixmap();
        connect(m_screenshot, &ShutScreenPixmap::signal_finishPixmap, this,
                &ClassHallForm::slot_appendimagePath);
        m_screenshot->installEventFilter(this);
    }
    m_screenshot->startCapture();
    m_screenshot->resetSelection();
    // A click during a running capture restarts the selection in the window already on screen.
    if (m_screenshot->isHidden()) m_screenshot->show();
}
