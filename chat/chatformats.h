#pragma once

#include <QString>

#include "chatcontent.h"

// The rich-text pieces of the chat window's two views: the conversation and the history pane. The own
// messages show their name in blue, everybody else's in green.
namespace ChatFormats {

enum class View { Conversation, History };

QString header(const QString& name, bool own, View view);
// `time` is parsed and formatted again as "yyyy-MM-dd hh:mm:ss": a text that does not parse shows empty.
QString time(const QString& time, bool own, View view);
// The message text as a body paragraph: escaped (a peer's text is never markup), then the content's
// pictures, emoticon codes and line breaks.
QString body(const ChatContent& content, View view);

// The name a history message is shown under.
QString senderName(const std::string& sender, const QString& contactAccid, const QString& contactName,
                   const QString& ownAccid, const QString& ownNick);

}  // namespace ChatFormats
