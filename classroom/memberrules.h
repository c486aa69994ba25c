#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <string>

#include "chatroommemberinfo.h"
#include "memberiteminfo.h"
#include "nim_chatroom_def.h"

// The member list's and chat panel's rules that need no window: row texts, the chat-room notifications'
// lines and effects, who may send what, and when the chat input is locked.
namespace MemberRules {

// The account's leading decimal digits as a number; 0 without digits or when they do not fit 64 bits.
qint64 leadingId(const QString& account);

// The font the member rows are measured and drawn in.
QFont rowFont();
// nick + " (" + account + ")"; wider than 230 px in `font`, the nick loses its last three characters
// for "...", once.
QString displayText(const QString& nick, const QString& account, const QFont& font = rowFont());

// The row of a member: `typeFromService` when the type is the IM service's own (a member answer), not
// the member's claim in its entry extension; the class's teacher id confirms staff either way.
MemberItemInfo memberRow(const nim_chatroom::ChatRoomMemberInfo& info, const QString& teacherId,
                         bool typeFromService, const QPixmap& avatar, const QFont& font = rowFont());

// What a chat-room notification does to this window besides its grey lines.
enum class Effect { None, MemberEntered, MemberLeft, Muted, Unmuted, Kicked };
Effect effectOf(int notificationId);
// The grey lines' texts (before escaping and wrapping) the notification adds to the chat view.
QStringList greyTexts(const nim_chatroom::ChatRoomNotification& notification);

// A grey, orange (room mute, arrivals) or flower line of the chat view; nicks are escaped here.
QString greyLine(const QString& text);
QString orangeLine(const QString& text);
QString flowerLine(const QString& nick);
QString arrivalLine(const QString& nick, bool entered);

// The room-wide mute ("7"/"8") is taken from the class's teacher once known, else from a member the
// service lists as staff; an empty sender is this window itself.
bool roomMuteSenderEntitled(const std::string& sender, const QString& teacherId, bool senderConfirmedStaff);
// Arrival and departure messages count only from the account they name.
bool arrivalSenderEntitled(const std::string& sender, const std::string& named);

// The chat input's lock: a student is locked by the room-wide mute, anybody by an own mute, and everybody
// while the chat room is lost (its link gone until it is entered again): what was sent then would be lost.
struct InputLock {
    bool ownMuted = false;
    bool roomMuted = false;
    bool roomLost = false;
    int role = 0;

    bool locked() const { return roomLost || ownMuted || (roomMuted && role == 0); }
    // The text the locked input shows: a lost room first, since it is what holds now; of the mutes, the own
    // one names the stronger reason.
    QString text() const;
};

}  // namespace MemberRules
