/*
 * Turns one line of text into actions on the classroom's own widgets and slots, and reads those
 * same widgets back into a JSON status. Nothing is remembered between calls: the room passed in
 * holds all state, and widgets are looked up by object name each time. The picture counter is
 * shared with the status of the friend chat windows.
 */
#include "scriptedclient_chat.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

#include "chatroommodule.h"
#include "classhallform.h"
#include "memberlistitemmodel.h"
#include "membersortproxymodel.h"
#include "mytextedit.h"

namespace ScriptedChat {

namespace {

void Send(ClassHallForm* room) { room->findChild<QPushButton*>("pushButton_sendMsg")->click(); }
}  // namespace

bool Command(ClassHallForm* room, const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    if (!room) return false;
    auto* input = room->findChild<MyTextEdit*>("textEdit_information");
    if (verb == "say") {
        // A command is a single line, so a break arrives as the two characters backslash and n.
        // The copy is needed because replace() edits in place and `rest` is const.
        input->setPlainText(QString(rest).replace("\\n", "\n"));
        Send(room);
    } else if (verb == "picture") {
        room->slot_appendimagePath(rest);
        Send(room);
    } else if (verb == "muteall") {
        room->findChild<QPushButton*>("pushButton_forbidden")->click();
    } else if (verb == "control") {
        ChatRoomModule::SendAllMuteMessage(room->classInfo().chatRoomId, rest.toStdString());
    } else if (verb == "mute" || verb == "kick") {
        const QModelIndex row = room->memberProxy()->indexOfAccount(rest);
        // True means the verb was recognised, not that it had an effect: an account without a row
        // is passed over silently.
        if (!row.isValid()) return true;
        // The action call below carries only a number, so this right click has to come first to
        // tell the room which member is meant.
        room->slot_memberListRightMouseClick(row);
        room->slot_PersonnelOperatForm(verb == "mute" ? 0 : 1);
    } else {
        return false;
    }
    return true;
}

void Report(ClassHallForm* room, QJsonObject& status) {
    if (!room) return;
    auto* view = room->findChild<MyTextEdit*>("textEdit_MessageShow");
    auto* input = room->findChild<MyTextEdit*>("textEdit_information");
    status["chat"] = view->toPlainText();
    status["pictures"] = Images(view->document(), "file:///");
    status["inputEnabled"] = input->isEnabled();
    status["roomLost"] = room->inputLock().roomLost;
    status["sendEnabled"] = room->findChild<QPushButton*>("pushButton_sendMsg")->isEnabled();
    status["inputText"] = input->toPlainText();
    status["muteAll"] = room->classInfo().muteAll;
    QJsonObject members;
    MemberListItemModel* model = room->memberModel();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex row = model->index(i);
        members[row.data(MemberListItemModel::AccountRole).toString()] =
            row.data(MemberListItemModel::MutedRole).toBool();
    }
    status["members"] = members;
}

int Images(const QTextDocument* view, const QString& prefix) {
    int images = 0;
    for (QTextBlock block = view->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Neighbouring images with the same format share one fragment, one character each. The
            // same picture twice in a row is one fragment of length 2, so the length is added
            // rather than 1.
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat() &&
                fragment.charFormat().toImageFormat().name().startsWith(prefix))
                images += fragment.length();
        }
    return images;
}

}  // namespace ScriptedChat
