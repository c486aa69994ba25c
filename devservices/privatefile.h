#pragma once

#include <QByteArray>
#include <QString>

// Writes `content` to `path` for this user alone (0600 from the moment the file exists): into a file beside
// it first, synced, then renamed over it, so that neither a reader nor a crash meets half a file and a link
// put in its place is replaced, not followed. False when it could not; `path` then holds what it held.
bool WritePrivateFile(const QString& path, const QByteArray& content);
