// The classroom window's hand-raising and on-mic queue: the teacher's switch, poll and put-on/take-off,
// the students' hand and own on-mic publish, the room's on-mic messages, and on the teacher's machine the
// sound player that plays the student on the microphone.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>

#include "chatroomcallback.h"
#include "chatroommodule.h"
#include "classhallform.h"
#include "czegosdkcallbacksignal.h"
#include "czegosdkinterface.h"
#include "imloginstate.h"
#include "livemediaurl.h"
#include "log.h"
#include "miclistdo.h"
#include "micsequenceitem.h"
#include "onmicrules.h"
#include "requestretry.h"
#include "ui_classhallform.h"
#include "userself.h"

namespace {
// The player program, looked for in the working directory.
const char kPlayerProgram[] = "Orvindo";
constexpr int kPushKindOnMic = 2;

std::string IdText(qint64 id) { return std::to_string(id); }

// The buttons of the latest press on the queue, as the press itself carried them: the list's pressed
// signal does not say which button it was.
class QueuePressWatch : public QObject {
public:
    // The class has no Q_OBJECT, so findChild sees it as a plain QObject and picks it by this
    // name. The name here and the one in slot_LianMaiUiRightBtnClick must stay the same.
    explicit QueuePressWatch(QObject* parent) : QObject(parent) { setObjectName("queuePressWatch"); }
    Qt::MouseButtons buttons = Qt::NoButton;

protected:
    // The filter runs before the list handles the press, so buttons is already set when the
    // pressed signal arrives. Returning false lets the list treat the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            buttons = static_cast<QMouseEvent*>(event)->buttons();
        return false;
    }
};
}  // namespace

void ClassHallForm::connectOnMic() {
    // The emitting threads wait for these slots, so nothing in them may wait for the user, and the
    // signals must not be emitted in the window's own thread.
    const auto blocking = Qt::BlockingQueuedConnection;
    connect(m_micPollTimer, &QTimer::timeout, this, &ClassHallForm::slot_TeacherReqNewestMicSeqListFromSvr);
    // An item view gets its mouse events on the viewport, so a filter on the list widget itself
    // would miss the presses.
    ui->listWidget_raiseHandList->viewport()->installEventFilter(new QueuePressWatch(this));
    connect(ui->listWidget_raiseHandList, &QListWidget::pressed, this,
            &ClassHallForm::slot_LianMaiUiRightBtnClick);

    UserSelf* self = UserSelf::Instance();
    connect(self, &UserSelf::signal_sendCurrentOnWheatFromSer, this,
            &ClassHallForm::slot_UserSelf_CurrOnWheatUiStatModify, blocking);
    connect(CZegoSDKCallBackSignal::Instance(), &CZegoSDKCallBackSignal::signal_StudentSendStreamUrl, this,
            &ClassHallForm::slot_StudentSendStreamUrl, blocking);

    // Any member can put an on-mic message into the room: each counts only from the one entitled to it.
    using nim_zelquor::ChatRoomCallback;
    ChatRoomCallback* room = ChatRoomCallback::GetInstance();
    // The sender is checked in the lambda and not in the slot. A direct call of the slot skips
    // that check, so a new connection to one of these signals needs its own.
    connect(
        room, &ChatRoomCallback::signal_ChatRoomMicStatusCallBack, this,
        [this](int64_t roomId, bool status, const std::string& sender) {
            if (m_left || !OnMicRules::FromTeacher(m_classInfo.teacherId, sender, "hand-raise switch"))
                return;
            slot_ChatRoom_LianMaiFuncSwitchStatusCallBack(roomId, status);
        },
        blocking);
    connect(
        room, &ChatRoomCallback::signal_ChatRoomHandsMicStatusCallBack, this,
        [this](int64_t roomId, bool status, const std::string& accid, const std::string& nick,
               const std::string& sender) {
            if (m_left || !OnMicRules::FromTeacher(m_classInfo.teacherId, sender, "on-mic status")) return;
            slot_ChatRoom_StudentLianMaiStatusCallBack(roomId, status, accid, nick);
        },
        blocking);
    connect(
        room, &ChatRoomCallback::signal_ChatRoomMicListCallBack, this,
        [this](int64_t roomId, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos,
               const std::string& sender) {
            if (m_left || !OnMicRules::FromTeacher(m_classInfo.teacherId, sender, "on-mic queue")) return;
            slot_ChatRoom_MicSeqListGetCallBack(roomId, infos);
        },
        blocking);
    connect(
        room, &ChatRoomCallback::signal_ChatRoomHandsMicSuccStatusCallBack, this,
        [this](int64_t roomId, bool status, const std::string& accid, const std::string& sender) {
            // This message is the student's own report, so it is checked against the student it
            // names and not against the teacher.
            if (m_left || !OnMicRules::FromNamedStudent(accid, sender)) return;
            slot_ChatRoom_StudentShangMaiStatusCallBack(roomId, status, accid);
        },
        blocking);
}

// ---- queue entries ----------------------------------------------------------------------------------------

int ClassHallForm::micRow(qint64 userId) const {
    // m_micInfos, m_micItems and m_micListItems run in parallel: the index found here is valid in
    // all three until the next row is added or removed.
    for (int i = 0; i < m_micInfos.size(); ++i)
        if (m_micInfos[i].userId == userId) return i;
    return -1;
}

QList<ConsumerInfo> ClassHallForm::micQueue() const { return m_micInfos; }

bool ClassHallForm::isMicPollRunning() const { return m_micPollTimer->isActive(); }

bool ClassHallForm::queueAnswerWanted() const {
    // A poll answered after the teacher closed hand-raising tells of the queue that was closed.
    return !isTeacher() || m_classInfo.handRaiseOpen == 1;
}

void ClassHallForm::showQueueCount() {
    ui->label_queue->setText(
        QString::fromUtf8("正在排队:%1/%2").arg(m_micInfos.size()).arg(OnMicRules::kMaxQueue));
}

// Appends to the three parallel lists together, so that one index keeps naming one student. It
// does not look for an entry already there; the caller passes only new ones.
void ClassHallForm::slot_AddUserToLianMaiUI(ConsumerInfo user) {
    MicSequenceItem* row = new MicSequenceItem;
    row->setUserId(user.userId);
    row->setNick(user.nick);
    auto* item = new QListWidgetItem(ui->listWidget_raiseHandList);
    ui->listWidget_raiseHandList->setItemWidget(item, row);
    // The list item does not take its size from the widget set on it, so the row's height is given
    // by hand.
    item->setSizeHint(QSize(ui->listWidget_raiseHandList->width(), row->height()));
    m_micListItems.append(item);
    m_micItems.append(row);
    m_micInfos.append(user);
    row->setName(QString("%1.").arg(user.nick));
    showQueueCount();
    // A full queue needs no more polling on the teacher's side and takes no more hands on the
    // students' side. slot_ClearMicSeqByUserID undoes both when a place becomes free.
    const bool full = m_micInfos.size() >= OnMicRules::kMaxQueue;
    if (isTeacher()) {
        if (full) m_micPollTimer->stop();
        return;
    }
    if (full) ui->toolButton_handStatus->setEnabled(false);
    if (user.userId == UserSelf::Instance()->userId) {
        m_queued = true;
        ui->toolButton_handStatus->setEnabled(false);
    }
}

// An id that is not queued removes nothing, but the hand button and the poll timer are still
// brought into line with the queue's length below.
void ClassHallForm::slot_ClearMicSeqByUserID(qint64 id) {
    const int index = micRow(id);
    if (index >= 0) {
        QListWidgetItem* item = m_micListItems.takeAt(index);
        MicSequenceItem* row = m_micItems.takeAt(index);
        m_micInfos.removeAt(index);
        // The widget is detached before it is deleted, and deleting the list item also takes it
        // out of the list.
        ui->listWidget_raiseHandList->removeItemWidget(item);
        delete row;
        delete item;
        showQueueCount();
        if (id == UserSelf::Instance()->userId) m_queued = false;
    }
    // Still full, so nothing opens again. One free place is enough to go on.
    if (m_micInfos.size() > OnMicRules::kMaxQueue - 1) return;
    if (!isTeacher()) {
        if (!m_queued) ui->toolButton_handStatus->setEnabled(true);
    } else if (m_classInfo.classStatus == 1 && m_classInfo.handRaiseOpen == 1) {
        // Starting a timer that already runs begins its interval anew, so removing several
        // students in a row does not lead to several polls.
        m_micPollTimer->start(OnMicRules::kPollMs);
    } else {
        m_micPollTimer->stop();
    }
}

void ClassHallForm::slot_CleanMicSeqList() {
    // Only the rows and the own queued flag are cleared. The count label, the hand button and the
    // poll timer are left to the caller.
    for (int i = 0; i < m_micItems.size(); ++i) {
        ui->listWidget_raiseHandList->removeItemWidget(m_micListItems[i]);
        delete m_micItems[i];
        delete m_micListItems[i];
    }
    m_micItems.clear();
    m_micListItems.clear();
    m_micInfos.clear();
    // The own entry went with the others.
    m_queued = false;
}

// This and the next two slots use only the user id, so callers without a nick pass an empty one. A
// student without a row is passed over.
void ClassHallForm::slot_LianMaiConnecting(ConsumerInfo user) {
    const int index = micRow(user.userId);
    if (index >= 0) m_micItems[index]->connecting(true);
}

void ClassHallForm::slot_LianMaiSucc(ConsumerInfo user) {
    const int index = micRow(user.userId);
    if (index >= 0) m_micItems[index]->succeeded();
}

void ClassHallForm::slot_LianMaiFailed(ConsumerInfo user) {
    const int index = micRow(user.userId);
    if (index >= 0) m_micItems[index]->failed();
}

void ClassHallForm::slot_ChatRoom_MicSeqListGetCallBack(
    int64_t, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
    if (m_left) return;
    const std::list<nim_chatroom::ChatRoomMemberInfo> usable = OnMicRules::Usable(infos);
    // With no usable entry left there is nothing to compare, so the whole queue is cleared at
    // once.
    if (usable.empty()) {
        slot_CleanMicSeqList();
        showQueueCount();
        return;
    }
    // The new queue is compared with the rows shown, and only the differences are applied. Rows
    // that stay keep their widgets and with them their connecting or succeeded mark.
    const OnMicRules::Rebuild plan = OnMicRules::Plan(OnMicRules::Ids(m_micInfos), usable);
    const qint64 own = UserSelf::Instance()->userId;
    for (qint64 id : plan.drop) {
        // The own id ends the own publish; for another student on the microphone the player is
        // stopped. Both tests need m_currentOnMicId as it was, so it is cleared only after them.
        if (id == own && (m_onMicWanted || m_onMicPublishing)) {
            stopOwnOnMicPublish();
        } else if (id == m_currentOnMicId) {
            stopSoundPlayer();
        }
        // A student no longer queued is on the microphone no more.
        if (id == m_currentOnMicId) m_currentOnMicId = 0;
        slot_ClearMicSeqByUserID(id);
    }
    // Added after the drops, so that slot_AddUserToLianMaiUI judges a full queue by the new length
    // and not with departed students still counted.
    for (const ConsumerInfo& user : plan.add) slot_AddUserToLianMaiUI(user);
}

// ---- the teacher ------------------------------------------------------------------------------------------

void ClassHallForm::on_checkBox_micStatus_clicked(bool checked) {
    if (m_left) return;
    switchHandRaise(checked);
    // Set before the flag request goes out; unchecking the box clears a notice that was still due.
    m_handRaiseNoticeDue = checked;
    sendClassFunctionFlagRequest();
}

void ClassHallForm::slot_TeacherReqNewestMicSeqListFromSvr() {
    // The timer may fire once more after the conditions for polling have ended, so they are tested
    // at each shot.
    if (m_left || !isTeacher() || !handRaiseControlsWanted()) return;
    askOnMicQueue(OnMicRules::TeacherIdOnWire(m_classInfo.teacherId));
}

void ClassHallForm::slot_UserSelf_CurrOnWheatUiStatModify(qint64, bool, std::string accid) {
    if (m_left) return;
    const qint64 id = OnMicRules::AccountId(accid);
    // The server's word fills in a window that knows nobody on the microphone (one just entered). Once the
    // teacher has put a student on, an answer to a poll sent before that still names the previous one.
    if (id == 0 || m_currentOnMicId != 0 || m_queueAnswerStale || !queueAnswerWanted() ||
        m_takenOffIds.contains(id))
        return;
    // Remembering the id also lets the next put-on take this student off first, even if the
    // student has no row here.
    slot_LianMaiSucc({id, QString()});
    m_currentOnMicId = id;
}

void ClassHallForm::slot_LianMaiUiRightBtnClick(const QModelIndex& index) {
    if (m_left) return;
    const QPoint at = QCursor::pos();
    const int row = index.row();
    // The popup acts on this student, not on the row number: the poll may rebuild the rows meanwhile.
    m_selectedMicUserId = row >= 0 && row < m_micInfos.size() ? m_micInfos[row].userId : 0;
    const auto* press = findChild<QueuePressWatch*>("queuePressWatch", Qt::FindDirectChildrenOnly);
    // Any press updates the selected student, but only the right button alone opens the popup.
    if (!press || press->buttons != Qt::RightButton) return;
    // The empty teacherId is ruled out first; otherwise an empty login account would count as the
    // teacher.
    if (m_classInfo.teacherId.isEmpty() ||
        g_pIMLoginState->account.get() != m_classInfo.teacherId.toStdString())
        return;
    if (m_selectedMicUserId == 0) return;
    // A popup still open belongs to an earlier press. If it is already gone, the pointer is null
    // and the delete does nothing.
    delete m_queuePopup.data();
    m_queuePopup = new MicListDo;
    connect(m_queuePopup, &MicListDo::signal_top, this, &ClassHallForm::slot_TiShangMai);
    connect(m_queuePopup, &MicListDo::signal_bottom, this, &ClassHallForm::slot_TiXiaMai);
    m_queuePopup->move(at - QPoint(8, 8));
    m_queuePopup->show();
}

namespace {
// Closed now, deleted once its button's click has returned.
void DropPopup(QPointer<MicListDo>& popup) {
    if (!popup) return;
    popup->close();
    popup->deleteLater();
    popup = nullptr;
}
}  // namespace

// Puts the selected student on the microphone and takes the previous one off first, so there is
// one at a time. With 101 on and 102 chosen, the room and the server are told that 101 is off, the
// player stops, 101's row goes, and then 102 becomes current and is announced. The student's own
// success message finishes the step in slot_ChatRoom_StudentShangMaiStatusCallBack.
void ClassHallForm::slot_TiShangMai() {
    DropPopup(m_queuePopup);
    if (m_left) return;
    const int index = micRow(m_selectedMicUserId);
    if (index < 0) {
        LogWrite(LOG_DEBUG, "on-mic: student %lld left the queue before the put-on", m_selectedMicUserId);
        return;
    }
    // A put-on is already under way for this student; a second click must not announce it again.
    if (m_micItems[index]->isConnecting()) return;
    // Taken as a copy: removing the previous student's row below shifts the rows, and index may
    // then name somebody else.
    const ConsumerInfo chosen = m_micInfos[index];
    const qint64 teacher = OnMicRules::TeacherIdOnWire(m_classInfo.teacherId);
    if (m_currentOnMicId != 0 && m_currentOnMicId != chosen.userId) {
        const qint64 previous = m_currentOnMicId;
        const int previousRow = micRow(previous);
        const QString nick = previousRow >= 0 ? m_micInfos[previousRow].nick : QString();
        ChatRoomModule::SendHandsMicStatus(roomId(), 0, IdText(previous), nick.toStdString());
        UserSelf::Instance()->SendOffWheatRequest(m_classInfo.classId, teacher, previous);
        // A server answer sent before this may still name the student;
        // slot_UserSelf_CurrOnWheatUiStatModify ignores ids in this set.
        m_takenOffIds.insert(previous);
        // That student's sound goes with them.
        stopSoundPlayer();
        slot_ClearMicSeqByUserID(previous);
    }
    m_currentOnMicId = chosen.userId;
    // Put on again after an earlier take-off, the student must no longer count as taken off.
    m_takenOffIds.remove(chosen.userId);
    ChatRoomModule::SendHandsMicStatus(roomId(), 1, IdText(chosen.userId), chosen.nick.toStdString());
    slot_LianMaiConnecting(chosen);
}

// Takes the selected student off, but only while the row reports isConnecting. The room message
// tells the members and the request tells the server, so both are sent before the row goes.
void ClassHallForm::slot_TiXiaMai() {
    DropPopup(m_queuePopup);
    if (m_left) return;
    const int index = micRow(m_selectedMicUserId);
    if (index < 0 || !m_micItems[index]->isConnecting()) return;
    // A copy, since the row is deleted at the end.
    const ConsumerInfo student = m_micInfos[index];
    stopSoundPlayer();
    m_currentOnMicId = 0;
    m_takenOffIds.insert(student.userId);
    ChatRoomModule::SendHandsMicStatus(roomId(), 0, IdText(student.userId), student.nick.toStdString());
    UserSelf::Instance()->SendOffWheatRequest(
        m_classInfo.classId, OnMicRules::TeacherIdOnWire(m_classInfo.teacherId), student.userId);
    slot_ClearMicSeqByUserID(student.userId);
}

void ClassHallForm::slot_ChatRoom_StudentShangMaiStatusCallBack(int64_t, bool status, std::string accid) {
    if (m_left) return;
    const qint64 id = OnMicRules::AccountId(accid);
    // Only the student now put on is listened to. A late report from one already taken off would
    // otherwise start the player for the wrong student.
    if (id == 0 || id != m_currentOnMicId) return;
    if (!status) {
        // The student stays the current one, so a later success report from the same student is
        // still accepted.
        slot_LianMaiFailed({id, QString()});
        return;
    }
    // Stopped here as well as in startSoundPlayer, which returns before its own stop when the
    // player program is missing.
    stopSoundPlayer();
    slot_LianMaiSucc({id, QString()});
    startSoundPlayer(accid);
}

// ---- the students -----------------------------------------------------------------------------------------

void ClassHallForm::on_toolButton_handStatus_clicked(bool) {
    if (m_left) return;
    // Disabled before the request, so a second click cannot send another one. The button comes
    // back when hand-raising is switched on, or when a row is removed while there is room and the
    // own entry is not queued.
    ui->toolButton_handStatus->setEnabled(false);
    UserSelf* self = UserSelf::Instance();
    self->SendStudentOnWheatRequest(m_classInfo.classId, self->userId,
                                    OnMicRules::TeacherIdOnWire(m_classInfo.teacherId), self->nick);
}

void ClassHallForm::slot_ChatRoom_LianMaiFuncSwitchStatusCallBack(int64_t, bool status) {
    if (m_left) return;
    teacherChangedState();
    // Written directly, because showQueueCount would still count the rows that are cleared on the
    // next line.
    ui->label_queue->setText(QString::fromUtf8("正在排队:0/%1").arg(OnMicRules::kMaxQueue));
    slot_CleanMicSeqList();
    // Kept for the end of the method, where it decides whether a player has to be stopped.
    const qint64 previous = m_currentOnMicId;
    m_currentOnMicId = 0;
    if (status) {
        // On the teacher's side a switch-on only resets the queue; the flag and the controls below
        // are set for students.
        if (isTeacher()) return;
        // Kept with the other class flags, so that the next page update keeps the controls.
        m_classInfo.handRaiseOpen = 1;
        applyHandRaiseControls(true);
        ui->toolButton_handStatus->setEnabled(true);
        return;
    }
    if (!isTeacher()) m_classInfo.handRaiseOpen = 0;
    applyHandRaiseControls(false);
    // Also a put-on whose push address is still on its way.
    if (m_onMicWanted || m_onMicPublishing) stopOwnOnMicPublish();
    if (previous != 0) stopSoundPlayer();
}

void ClassHallForm::slot_ChatRoom_StudentLianMaiStatusCallBack(int64_t, bool status, std::string accid,
                                                               std::string) {
    if (m_left) return;
    const qint64 id = OnMicRules::AccountId(accid);
    if (id == 0) {
        // At most 32 characters of the received text go into the log.
        LogWrite(LOG_WARMING, "on-mic status for \"%.32s\" ignored, not an id", accid.c_str());
        return;
    }
    // The decision is made from the state before the message: own id, current student, and whether
    // the own publish is wanted or running. The returned step is then carried out in order, stops
    // first.
    const OnMicRules::StudentOnMicStep step = OnMicRules::StudentStatus(
        {UserSelf::Instance()->userId, m_currentOnMicId, m_onMicWanted, m_onMicPublishing}, status, id);
    // Another student taken off: their sound goes with them.
    if (!status && !step.stopOwn) stopSoundPlayer();
    if (step.stopOwn) stopOwnOnMicPublish();
    // Zero means that no row has to go.
    if (step.dropRow != 0) slot_ClearMicSeqByUserID(step.dropRow);
    m_currentOnMicId = step.current;
    if (!status) return;
    slot_LianMaiConnecting({id, QString()});
    if (step.askPushAddress) {
        // The push address's answer starts the sound-only publish.
        m_onMicWanted = true;
        // The flag must be set before the request: slot_StudentSendStreamUrl stops the publish if
        // it finds m_onMicWanted false.
        sendPushStreamUrlRequest(kPushKindOnMic);
    }
}

// Last step of the own put-on: the teacher's message set m_onMicWanted and asked for the push
// address, and now the stream's addresses are known. Only from here on does the student count as
// publishing.
void ClassHallForm::slot_StudentSendStreamUrl(std::string rtmpUrl, std::string flvUrl, std::string hlsUrl) {
    if (m_left) return;
    if (!m_onMicWanted) {
        // Taken off, or another student put on, while the publish was starting: a stop asked for then
        // found nothing published yet, so it stops now and is never announced.
        LogWrite(LOG_DEBUG, "ClassRoom %d: on-mic publish after the put-on ended, stopped",
                 m_classInfo.classId);
        CZegoSDKInterface::Instance()->StopPublish(0);
        return;
    }
    UserSelf* self = UserSelf::Instance();
    m_onMicPublishing = true;
    slot_LianMaiSucc({self->userId, QString()});
    // The room message is what makes the teacher's window start its player. The server learns the
    // three stream addresses from the request below, so m_streamUrls is filled before that is
    // sent.
    ChatRoomModule::SendHandsMicSuccStatus(roomId(), 1, self->userIdText.toStdString());
    m_streamUrls.rtmpUrl = rtmpUrl;
    m_streamUrls.flvUrl = flvUrl;
    m_streamUrls.hlsUrl = hlsUrl;
    self->SendStudentOnWheatSuccessRequest(m_classInfo.classId, self->userId,
                                           OnMicRules::TeacherIdOnWire(m_classInfo.teacherId), m_streamUrls);
}

// Both flags are cleared, so stream addresses that arrive afterwards find nothing wanted and end
// in a second stop instead of an announcement.
void ClassHallForm::stopOwnOnMicPublish() {
    m_onMicPublishing = false;
    m_onMicWanted = false;
    CZegoSDKInterface::Instance()->StopPublish(0);
}

// ---- the sound player -------------------------------------------------------------------------------------

void ClassHallForm::startSoundPlayer(const std::string& accid) {
    // Only the teacher's machine plays the student through this program; elsewhere the call does
    // nothing.
    if (!isTeacher()) return;
    // An absolute path keeps QProcess from searching the system's program path for the name.
    const QString program = QDir::current().absoluteFilePath(kPlayerProgram);
    if (!QFileInfo(program).isFile()) {
        LogWrite(LOG_ERROR, "cannot find Orvindo.exe in current Vantrel dir");
        return;
    }
    // There is one player at most, so an earlier one ends before the pointer is set anew.
    stopSoundPlayer();
    m_soundPlayer = new QProcess(this);
    // Nobody reads the player's output: it must neither pile up here nor block the player.
    m_soundPlayer->setStandardOutputFile(QProcess::nullDevice());
    m_soundPlayer->setStandardErrorFile(QProcess::nullDevice());
    // Its proof at the live login, for this class while this sign-in lasts: in the environment, which
    // other local users cannot read, unlike the arguments.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable goes into a copy of the environment given to the player alone; the classroom
    // program's own environment stays as it is.
    environment.insert(livemedia::kOnMicTicketVariable,
                       QString::fromStdString(livemedia::OnMicTicket(
                           UserSelf::Instance()->token.toStdString(), std::to_string(m_classInfo.classId))));
    m_soundPlayer->setProcessEnvironment(environment);
    // The player gets its arguments by position: this program's process id, the class id, the
    // student's account. The order has to match what the player reads.
    const QStringList arguments{QString::number(static_cast<uint>(QCoreApplication::applicationPid())),
                                QString::number(static_cast<uint>(m_classInfo.classId)),
                                QString::fromStdString(accid)};
    m_soundPlayer->start(program, arguments, QIODevice::ReadWrite);
    LogWrite(LOG_DEBUG, "on-mic: sound player started for student %s", accid.c_str());
}

void ClassHallForm::stopSoundPlayer() {
    // Without a player this does nothing, so callers need not ask first.
    if (!m_soundPlayer) return;
    // Closing kills the process.
    m_soundPlayer->close();
    delete m_soundPlayer.data();
    // QProcess objects are deleted at once and not later, so the next start cannot meet the old
    // one.
    m_soundPlayer = nullptr;
}

// Gives 0 when there is no player or when it has ended, even if its QProcess object still exists.
qint64 ClassHallForm::soundPlayerPid() const {
    return m_soundPlayer && m_soundPlayer->state() != QProcess::NotRunning ? m_soundPlayer->processId() : 0;
}

void ClassHallForm::stopOnMicForDeparted(qint64 id) {
    // memberDeparted passes on the number read from an account text; a value that is not positive
    // names no student.
    if (id <= 0) return;
    if (id == m_currentOnMicId) {
        stopSoundPlayer();
        m_currentOnMicId = 0;
    }
    // Also for a student who was only waiting: the place becomes free, and the hand button or the
    // poll may come back.
    slot_ClearMicSeqByUserID(id);
}
