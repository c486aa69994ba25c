#pragma once

#include <QByteArray>
#include <QString>

// What a client sent (a name, an account, a stream's or application's name, a path), made fit for a line
// of the services' logs: no control character reaches the log as itself, so no text can end a line and
// forge the next or drive a terminal that shows the log; "\n" reads \x0a, a backslash \\, so an escape
// cannot be forged either. At most `maxChars` characters are kept, and a longer text says how long it
// was. Bytes that are not UTF-8 read as U+FFFD.
constexpr int kLogFieldChars = 64;
QByteArray LogField(const QString& text, int maxChars = kLogFieldChars);
QByteArray LogField(const QByteArray& utf8, int maxChars = kLogFieldChars);
