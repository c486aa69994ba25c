// The scripted client's hand-raising and on-mic commands and what it reports of them:
//   handraise on|off   the teacher's hand-raise switch
//   raise              the student raises the hand
//   puton ID           the teacher puts the queued student ID on the microphone (right press, popup)
//   takeoff ID         the teacher takes the student ID off the microphone
// Reported: "queue" (the rows in order, "id" or "id:connecting|onmic|failed"), "queueShown" (the rows' list
// shown), "onMic" (the current on-mic id), "publishing" (the own on-mic publish), "playerPid" (the sound
// player's process id, 0 for none), "handRaise" (hand-raising open), "handRaiseBox" (the teacher's switch
// ticked) and "micPoll" (the teacher's queue poll running).
#include "scriptedclient_onmic.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "classhallform.h"
#include "miclistdo.h"
#include "micsequenceitem.h"

namespace {
QString RowState(const MicSequenceItem* row) {
    const QString text = row->statusText().trimmed();
    if (text.startsWith(QString::fromUtf8("正在连接"))) return "connecting";
    if (text.startsWith(QString::fromUtf8("连麦中"))) return "onmic";
    if (text.startsWith(QString::fromUtf8("连麦失败"))) return "failed";
    return QString();
}

// Right press on the row of `id`, then the popup's button; false when the student has no row or no popup
// opened.
bool PopupAction(ClassHallForm* room, qint64 id, bool putOn) {
    auto* list = room->findChild<QListWidget*>("listWidget_raiseHandList");
    for (int i = 0; i < list->count(); ++i) {
        auto* row = qobject_cast<MicSequenceItem*>(list->itemWidget(list->item(i)));
        if (!row || row->userId() != id) continue;
        const QPoint at = list->visualItemRect(list->item(i)).center();
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* popup = qobject_cast<MicListDo*>(widget); popup && popup->isVisible()) {
                (putOn ? popup->topButton() : popup->bottomButton())->click();
                return true;
            }
        return false;
    }
    return false;
}
}  // namespace

bool OnMicCommand(ClassHallForm* room, const QString& line, QByteArray* reply) {
    const QString verb = line.section(' ', 0, 0);
    const QString argument = line.section(' ', 1, 1);
    if (verb != "handraise" && verb != "raise" && verb != "puton" && verb != "takeoff") return false;
    if (!room) {
        *reply = verb.toUtf8() + " failed: no classroom";
        return true;
    }
    bool done = false;
    if (verb == "handraise") {
        auto* box = room->findChild<QCheckBox*>("checkBox_micStatus");
        const bool on = argument == "on";
        done = box->isVisible() || !on;
        if (done && box->isChecked() != on) box->click();
    } else if (verb == "raise") {
        auto* hand = room->findChild<QToolButton*>("toolButton_handStatus");
        done = hand->isVisible() && hand->isEnabled();
        if (done) hand->click();
    } else {
        done = PopupAction(room, argument.toLongLong(), verb == "puton");
    }
    *reply = line.toUtf8() + (done ? " done" : " failed");
    return true;
}

void OnMicStatus(ClassHallForm* room, QJsonObject* status) {
    QJsonArray queue;
    auto* list = room->findChild<QListWidget*>("listWidget_raiseHandList");
    for (int i = 0; i < list->count(); ++i) {
        auto* row = qobject_cast<MicSequenceItem*>(list->itemWidget(list->item(i)));
        if (!row) continue;
        const QString state = RowState(row);
        queue << QString::number(row->userId()) + (state.isEmpty() ? QString() : ":" + state);
    }
    (*status)["queue"] = queue;
    // The rows can be there and not shown.
    (*status)["queueShown"] = room->findChild<QWidget*>("widget_onWheatList")->isVisibleTo(room);
    (*status)["onMic"] = QString::number(room->currentOnMicId());
    (*status)["publishing"] = room->isOnMicPublishing();
    (*status)["playerPid"] = QString::number(room->soundPlayerPid());
    (*status)["handRaise"] = room->classInfo().handRaiseOpen;
    auto* box = room->findChild<QCheckBox*>("checkBox_micStatus");
    (*status)["handRaiseBox"] = box->isChecked();
    // Shown once the teacher's share is on the media server, a moment after its grant.
    (*status)["handRaiseShown"] = box->isVisible();
    (*status)["micPoll"] = room->isMicPollRunning();
}
