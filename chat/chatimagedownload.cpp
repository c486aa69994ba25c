#include "chatimagedownload.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "boundedpicture.h"
#include "log.h"
#include "peeraddress.h"
#include "picturefolder.h"

namespace {

// Each reply carries the map key it was issued for: the reply's own URL comes back normalised by the
// tolerant parse, so its text need not equal the key.
const char kPendingKey[] = "kvPendingImageKey";

}  // namespace

bool requestChatImage(QNetworkAccessManager* manager, QMap<QString, ImageDownloadTask>& pending,
                      const QString& url, const ImageDownloadTask& task) {
    const QUrl address(url, QUrl::TolerantMode);
    if (!PeerAddress::fetchable(address, "chat picture")) return false;
    if (receivedImageName(task.md5, task.ext).isEmpty()) return false;  // logged there
    if (manager == nullptr) return false;

    pending.insert(url, task);
    QNetworkReply* reply = manager->get(QNetworkRequest(address));
    reply->setProperty(kPendingKey, url);
    boundPictureDownload(reply);
    return true;
}

QString finishChatImageDownload(QNetworkReply* reply, QMap<QString, ImageDownloadTask>& pending,
                                const QString& account, ImageDownloadTask* task, QString* url) {
    if (reply == nullptr) return QString();
    const QVariant stored = reply->property(kPendingKey);
    const QString key = stored.isValid() ? stored.toString() : reply->url().toDisplayString();
    if (!pending.contains(key)) {
        // A later request for the same URL already consumed the entry; release our own reply only.
        if (stored.isValid()) reply->deleteLater();
        return QString();
    }
    const ImageDownloadTask entry = pending.take(key);
    reply->deleteLater();
    if (task != nullptr) *task = entry;
    if (url != nullptr) *url = key;

    if (reply->error() != QNetworkReply::NoError && !pictureBodyOversized(reply)) {
        LogWrite(LOG_WARMING, "chat picture download failed: network error %d", int(reply->error()));
        return QString();
    }
    const QImage picture = readBoundedPicture(reply, "chat picture");
    if (picture.isNull()) return QString();
    const QString path = receivedImagePath(account, entry.md5, entry.ext);
    if (path.isEmpty()) return QString();
    return storeReceivedPicture(picture, path) ? path : QString(kUnstoredPicture);
}
