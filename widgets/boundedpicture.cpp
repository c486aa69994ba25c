/*
 * Bounds a downloaded picture at each stage. While the body arrives, a progress handler aborts an
 * oversized reply and marks it; once finished, readBoundedPicture checks the mark and the waiting
 * bytes, then passes the body on to be decoded. The decoder repeats the size check because it can
 * be called with any bytes.
 */
#include "boundedpicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QNetworkReply>

#include "log.h"

namespace {

// Dynamic property on the reply itself, so the mark lives exactly as long as the reply.
const char kOversized[] = "kvPictureOversized";

}  // namespace

void boundPictureDownload(QNetworkReply* reply) {
    if (reply == nullptr) return;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // An unknown total is reported as -1 and passes, leaving the received count to decide.
        // Exactly 16777216 bytes is still allowed.
        if (received <= kMaxPictureBodyBytes && total <= kMaxPictureBodyBytes) return;
        if (reply->property(kOversized).toBool()) return;
        // Set before abort(), which emits finished() from inside the call: a handler run there
        // must already see the mark.
        reply->setProperty(kOversized, true);
        reply->abort();
    });
}

QImage decodeBoundedPicture(const QByteArray& body, const char* who) {
    if (body.size() > kMaxPictureBodyBytes) {
        LogWrite(LOG_WARMING, "%s: picture dropped, body of %lld bytes is over the bound", who,
                 static_cast<long long>(body.size()));
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();  // from the header only
    // An unknown size is invalid, -1 by -1, and passes here; the check after decoding catches it.
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
        LogWrite(LOG_WARMING, "%s: picture dropped, %d x %d is over %d a side", who, size.width(),
                 size.height(), kMaxPictureSide);
        return QImage();
    }
    QImage picture;
    if (!reader.read(&picture)) {
        LogWrite(LOG_WARMING, "%s: downloaded data is not a picture", who);
        return QImage();
    }
    // A format whose header gives no size is still held to the bound.
    if (picture.width() > kMaxPictureSide || picture.height() > kMaxPictureSide) {
        LogWrite(LOG_WARMING, "%s: picture dropped, %d x %d is over %d a side", who, picture.width(),
                 picture.height(), kMaxPictureSide);
        return QImage();
    }
    return picture;
}

bool pictureBodyOversized(const QNetworkReply* reply) {
    return reply != nullptr && reply->property(kOversized).toBool();
}

QImage readBoundedPicture(QNetworkReply* reply, const char* who) {
    if (reply == nullptr) return QImage();
    // Looks at the waiting byte count first, so an oversized body is never copied out by readAll.
    if (pictureBodyOversized(reply) || reply->bytesAvailable() > kMaxPictureBodyBytes) {
        LogWrite(LOG_WARMING, "%s: picture dropped, body over %lld bytes", who,
                 static_cast<long long>(kMaxPictureBodyBytes));
        return QImage();
    }
    return decodeBoundedPicture(reply->readAll(), who);
}
