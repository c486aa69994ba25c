#pragma once

#include <QString>

// The scripted client's area-share command:
//   area X Y W H   the teacher shares that rectangle of the screen: the area share button, then the
//                  rectangle drawn in the picker that opens and started
//   area           the area share button alone (stops a running area share)
// False when `line` is not that command.
bool ScriptedAreaShare(const QString& line);
