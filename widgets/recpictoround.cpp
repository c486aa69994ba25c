/*
 * Shows a picture on a label from a URL, a local path or a ready pixmap. A URL is turned into a
 * cache name; a cached file is shown at once, otherwise a download starts and its reply is
 * decoded, stored and shown later. Two names decide what appears: the one attached to the reply
 * says where to store it, and m_pictureName, the latest request, says whether to show it. The
 * network manager lives only while m_pending counts running downloads.
 */
#include "recpictoround.h"

#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

#include "boundedpicture.h"
#include "log.h"
#include "peeraddress.h"

namespace {
const char* const kPictureNameProperty = "kvPictureName";
}

RecPicToRound::RecPicToRound(QWidget* parent)
    : QLabel(parent), m_fullSize(false), m_manager(nullptr), m_pixmapFlag(false), m_pending(0) {}

RecPicToRound::~RecPicToRound() {
    // Pending replies must not reach this label while it is half destroyed.
    if (m_manager) {
        m_manager->disconnect(this);
        delete m_manager;
    }
}

QString RecPicToRound::urlFileBaseName(QString url) {
    if (url.isEmpty()) return QString();
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();

    // The picture's suffix is kept for whoever looks into the cache; query and fragment are not part of it.
    QString path = url;
    // For example "pics/Me.PNG?v=2" is cut to "pics/Me.PNG" and gives the suffix "png", while the
    // hash still covers "?v=2".
    const int cut = path.indexOf(QRegularExpression("[?#]"));
    if (cut >= 0) path.truncate(cut);
    const QString last = path.mid(path.lastIndexOf('/') + 1);
    const int dot = last.lastIndexOf('.');
    QString suffix = dot >= 0 ? last.mid(dot + 1) : QString();
    static const QRegularExpression plainSuffix("^[A-Za-z0-9]{1,8}$");
    // Anything but one to eight letters or digits is dropped, so no quote, space or bracket from a
    // URL reaches the file name or the style sheet.
    if (!plainSuffix.match(suffix).hasMatch()) suffix.clear();

    const QString name = QString::fromLatin1(hash);
    return suffix.isEmpty() ? name : name + "." + suffix.toLower();
}

// ".png" is added even after a kept suffix, as in "hash.jpg.png", and makes QPixmap::save write
// PNG whatever format arrived.
QString RecPicToRound::cachePath(const QString& name) { return QString("./icon/%1.png").arg(name); }

void RecPicToRound::showPicture(const QString& path) {
    setStyleSheet(QString("border-radius:2px;border-image: url(%1);").arg(path));
}

void RecPicToRound::setHeadImage(QString url, bool fullSize) {
    // Set before the early returns: after an empty or refused URL, a download still running no
    // longer matches and is cached without being shown.
    m_pictureName = urlFileBaseName(url);
    if (m_pictureName.isEmpty()) return;  // no URL: the label keeps what it shows
    if (fullSize) {
        m_fullSize = true;
        m_pictureName += "_Inittal";
    }

    const QString path = cachePath(m_pictureName);
    if (QFile::exists(path)) {
        showPicture(path);
        return;
    }

    const QUrl address(url);
    if (!PeerAddress::fetchable(address, "RecPicToRound: picture")) return;

    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &RecPicToRound::replyFinished);
    }
    QNetworkReply* reply = m_manager->get(QNetworkRequest(address));
    // The picture is stored under the name of the call that asked for it, even if another call came since.
    reply->setProperty(kPictureNameProperty, m_pictureName);
    boundPictureDownload(reply);
    ++m_pending;
}

void RecPicToRound::replyFinished(QNetworkReply* reply) {
    if (!reply) return;
    const QString name = reply->property(kPictureNameProperty).toString();

    if (name.isEmpty()) {
        LogWrite(LOG_WARMING, "RecPicToRound: reply without a picture name dropped");
    } else if (reply->error() != QNetworkReply::NoError && !pictureBodyOversized(reply)) {
        // An error on a reply whose body is oversized is not handled here but goes on to
        // readBoundedPicture.
        LogWrite(LOG_WARMING, "RecPicToRound: picture download failed, error %d", int(reply->error()));
    } else {
        QPixmap picture = QPixmap::fromImage(readBoundedPicture(reply, "RecPicToRound"));
        if (!picture.isNull()) {
            // Scaled to the label's size at the time the reply arrives, so the file in the cache
            // has that size too.
            if (!m_fullSize)
                picture = picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // save() creates no folders, so the first picture needs this.
            QDir().mkpath("icon");
            const QString path = cachePath(name);
            if (!picture.save(path)) {
                LogWrite(LOG_WARMING, "RecPicToRound: cannot write the picture cache file %s",
                         path.toUtf8().constData());
            } else if (name == m_pictureName) {
                // An older download is cached but does not replace what was asked for since.
                showPicture(path);
            }
        }
    }

    // Both deletions are deferred because this slot runs inside the manager's finished signal.
    reply->deleteLater();
    if (m_pending > 0) --m_pending;
    if (m_pending == 0 && m_manager) {
        m_manager->deleteLater();
        m_manager = nullptr;
    }
}

void RecPicToRound::setHeadImagePath(QString path) { showPicture(path); }

void RecPicToRound::setHeadPixmap(QPixmap shown, QPixmap kept, bool flag) {
    m_pixmapFlag = flag;
    m_keptPixmap = kept;

    const int w = width();
    const int h = height();
    const QPixmap fitted = shown.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    // A new QImage holds undefined pixels, and blending transparent over them would change
    // nothing, so Source mode overwrites them first.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(canvas.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPixmap(0, 0, fitted.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.end();
    setPixmap(QPixmap::fromImage(canvas));
}

void RecPicToRound::slot_showSysSettingForm() {}

void RecPicToRound::slot_showChangePerData() {}

void RecPicToRound::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit signal_clicked();
}

// Accepting keeps the event from travelling on to the parent widget.
void RecPicToRound::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
