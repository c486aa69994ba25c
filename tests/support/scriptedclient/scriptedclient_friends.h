#pragma once

#include <QJsonObject>
#include <QString>

// The scripted client's friend and chat commands, on the main window:
//   find ACCID        searches the account in the user search window
//   request TEXT      asks the found user to be a friend, with TEXT as the verification message
//   agree             agrees to the first open request in the request box
//   chat ACCID        opens the chat window with ACCID
//   tell ACCID TEXT   types TEXT into that chat window and sends it
//   tellface ACCID CODE picks the emoticon CODE (e.g. [大笑]) in that window and sends it
//   tellpicture ACCID FILE puts the picture FILE into that window's input and sends it
//   trayclick         a left click on the tray icon
// False when `line` is none of them.
bool FriendsCommand(const QString& line);

// What the friend and chat windows show: "friends", "sessions" (top first), "waiting" (chats the tray
// holds), "blinking", "box" rows, the user search's "found" account and "findPage", and per open chat
// window its conversation's "text" and "pictures" count.
QJsonObject FriendsStatus();
