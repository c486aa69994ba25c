#pragma once

#include <QPixmap>
#include <QString>

// One row of the class member list.
struct MemberItemInfo {
    qint64 id = 0;  // the account id's leading decimal digits, 0 when there are none
    int type = 0;   // member type: 2 staff, 1 creator, 0 student
    QPixmap avatar;
    QString displayText;  // nick + " (" + account + ")", cut to fit
    QString avatarUrl;
    bool muted = false;  // muted by the service (member query, 305/306)
    int state = 0;       // online state; only 1 is listed
    QString account;     // IM account: the key of the list
    // The type comes from the service or the class's teacher id, not only from the member's own entry
    // extension: only then is the row spared by the room-wide mute and the member actions.
    bool staffConfirmed = false;
    // Muted because the whole room is; cleared again when the room is unmuted.
    bool roomMuted = false;
};
