#pragma once

#include <QJsonObject>
#include <QString>

class ClassHallForm;
class QTextDocument;

// The scripted client's chat commands (run in the open classroom):
//   say TEXT        types TEXT ("\n" for a line break) into the chat input and sends it
//   picture FILE    puts the picture into the input as a screenshot would and sends it
//   muteall         presses the room-wide mute button
//   control CODE    sends the room-wide mute message CODE ("7" or "8") whatever the role
//   mute ACCOUNT    the member popup's mute action on that member
//   kick ACCOUNT    the member popup's kick action on that member, the question answered with OK
namespace ScriptedChat {

// False when `line` is none of these commands.
bool Command(ClassHallForm* room, const QString& line);
// The chat view's text, the pictures it shows, the input and the member rows, for the status line.
void Report(ClassHallForm* room, QJsonObject& status);
// The images `view` shows whose names start with `prefix`, counted without its markup: the status is built
// ten times a second, and a long chat's HTML would cost the client more than the chat does.
int Images(const QTextDocument* view, const QString& prefix = QString());

}  // namespace ScriptedChat
