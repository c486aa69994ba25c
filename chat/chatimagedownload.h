#pragma once

#include <QMap>
#include <QString>

#include "imagedownloadtask.h"

class QNetworkAccessManager;
class QNetworkReply;

// The pending picture download every chat view follows. The window owns the network access manager
// (made on first use, its finished(QNetworkReply*) connected to the window's reply handler) and the
// map of pending tasks keyed by URL text; these functions keep no state of their own.

// Files `task` under `url` (replacing a task pending for the same URL) and issues the GET. Refused,
// with a log line and nothing filed, for a URL outside the configured picture services (peeraddress.h)
// and for a task whose md5 or ext cannot name a picture file.
bool requestChatImage(QNetworkAccessManager* manager, QMap<QString, ImageDownloadTask>& pending,
                      const QString& url, const ImageDownloadTask& task);

// The reply handler's part: consumes a finished reply issued by requestChatImage, saves the decoded
// picture in `account`'s picture folder and returns its path, with the consumed task in `task`.
// A picture that cannot be stored gives kUnstoredPicture (picturefolder.h): its message is still shown.
// Returns empty (nothing to show) for a reply without a pending entry, a network error, a body that is
// no picture or over the picture bounds (boundedpicture.h). The entry is removed and the
// reply released later in every case but the first; `url` is then the entry's URL.
QString finishChatImageDownload(QNetworkReply* reply, QMap<QString, ImageDownloadTask>& pending,
                                const QString& account, ImageDownloadTask* task = nullptr,
                                QString* url = nullptr);
