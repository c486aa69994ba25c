#pragma once

#include <QString>

#include "chatcontent.h"

// The rich-text body of a chat message, own or a peer's. The text is data: markup and "&" are escaped
// first, so only what this function adds takes effect: emoticon codes become their pictures and "\n"
// becomes "<br/>".
QString chatBodyHtml(const QString& text);

// The same for a message with pictures: each entry of `images` replaces the one character at its
// position in `text` by that picture; an entry outside the text is ignored.
QString chatBodyHtml(const ChatContent& content);
