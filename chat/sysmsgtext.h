#pragma once

#include <QString>
#include <cstdint>
#include <string>

// What a row of the friend-request box says about one system message.
namespace SysMsgText {

// Type 6 (the sender removed the user from its friends) gets no row.
constexpr int kTypeFriendDeleted = 6;

// The info line of a message: for types 0, 1, 2, 3 and 5 the text of the attachment's "vt" with the
// time (whole seconds, local); empty for other types and values. `status` receives the status the vt
// decides at once (1 agreed, 2 refused), or 0 when it leaves the buttons open.
QString infoText(int type, const std::string& attach, int64_t timetag, int* status);

// The refuse button's text for a decided status (1, 2, 4, 5); empty for a status that decides nothing.
QString statusText(int status);

}  // namespace SysMsgText
