/*
 * Fetches member avatars one after another on a worker thread and hands them back as round
 * pixmaps. Callers file a task and then call startIfIdle(); run() works through the map, reads
 * each picture from the cache or downloads it, and emits a QImage that a queued connection turns
 * into a pixmap on the owner's thread. The mutex guards the task map, the pointer to the waiting
 * event loop and the decision to start or end. Nothing here clears the stop flag, so a stopped
 * loader does not start again.
 */
#include "classmembericonload.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QUrl>

#include <memory>

#include "boundedpicture.h"
#include "log.h"
#include "peeraddress.h"
#include "recpictoround.h"
#include "threadstart.h"

ClassMemberIconLoad::ClassMemberIconLoad(QObject* parent) : QThread(parent) {
    // Pixmaps are made on the thread the loader object lives on.
    connect(
        this, &ClassMemberIconLoad::avatarReady, this,
        [this](const QString& id, const QImage& picture) {
            emit signal_finished(id, QPixmap::fromImage(picture));
        },
        Qt::QueuedConnection);
}

// A QThread must not be destroyed while it runs; stop() first makes the wait short.
ClassMemberIconLoad::~ClassMemberIconLoad() {
    stop();
    wait();
}

void ClassMemberIconLoad::addTask(const QString& accid, const QString& url) {
    QMutexLocker lock(&m_mutex);
    m_tasks.insert(url, accid);
}

void ClassMemberIconLoad::startIfIdle() {
    {
        QMutexLocker lock(&m_mutex);
        // Tested and set under the lock that run() holds when it finds the map empty and clears
        // the flag. A task filed before this call is therefore either seen by the running thread
        // or gets a new start.
        if (m_running.load() || m_stop.load()) return;
        m_running = true;
    }
    // A thread that has just cleared its flag is on its way out.
    wait();
    StartQThread(this);
}

void ClassMemberIconLoad::stop() {
    QMutexLocker lock(&m_mutex);
    m_stop = true;
    m_tasks.clear();
    // The loop belongs to the loader thread, so quit is posted to it. A posted quit also works if
    // it arrives just before exec(), where a direct call would be lost.
    if (m_loop) QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
}

void ClassMemberIconLoad::run() {
    for (;;) {
        QString url, accid;
        {
            QMutexLocker lock(&m_mutex);
            if (m_tasks.isEmpty() || m_stop.load()) {
                m_running = false;
                return;
            }
            // The task is only looked at and stays in the map while it loads. If account B is
            // filed for the URL while A's picture loads, the entry no longer equals A, survives
            // the removal below and is loaded next. A failed load is removed too, so it is not
            // retried.
            url = m_tasks.firstKey();
            accid = m_tasks.first();
        }
        const QString cache = QString("./icon/%1.png").arg(RecPicToRound::urlFileBaseName(url));
        QImage picture;
        if (QFile::exists(cache))
            picture = QImage(cache);
        else
            picture = download(url);
        {
            QMutexLocker lock(&m_mutex);
            // A newer task for the same URL stays queued.
            if (m_tasks.value(url) == accid) m_tasks.remove(url);
        }
        if (!picture.isNull() && !m_stop.load()) emit avatarReady(accid, makeRoundAvatar(picture, 50, 50));
    }
}

QImage ClassMemberIconLoad::download(const QString& url) {
    const QUrl address(url);
    if (!PeerAddress::fetchable(address, "member avatar")) return QImage();
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Declared after the manager, so the reply is destroyed first and the manager does not delete
    // it a second time.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    boundPictureDownload(reply.get());
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    {
        QMutexLocker lock(&m_mutex);
        // Checking the flag and publishing the loop under one lock leaves no gap: an earlier
        // stop() is seen here, a later one finds m_loop and ends the wait.
        if (m_stop.load()) return QImage();
        m_loop = &loop;
    }
    // A reply that has already finished will not signal again, and exec() would then wait for
    // nothing.
    if (!reply->isFinished()) loop.exec();
    {
        QMutexLocker lock(&m_mutex);
        m_loop = nullptr;
    }
    if (!reply->isFinished()) return QImage();  // stopped: the reply goes with the manager
    if (reply->error() != QNetworkReply::NoError && !pictureBodyOversized(reply.get())) return QImage();
    return readBoundedPicture(reply.get(), "member avatar");
}

QPixmap ClassMemberIconLoad::makeRoundAvatar(const QPixmap& pixmap, int w, int h) {
    return QPixmap::fromImage(makeRoundAvatar(pixmap.toImage(), w, h));
}

QImage ClassMemberIconLoad::makeRoundAvatar(const QImage& picture, int w, int h) {
    QImage mask(":/OverallControl/Resources/OverallControl/personalHead.png");
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // A new QImage holds undefined pixels, and transparent paint in the normal mode would leave
    // them as they are; Source mode overwrites them.
    painter.fillRect(canvas.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!mask.isNull())
        painter.drawImage(0, 0, mask.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // SourceOut keeps the picture only where the canvas is still transparent, so the mask's opaque
    // parts are cut away. If the mask cannot be loaded, the whole square picture remains.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
    painter.drawImage(0, 0, picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.end();
    return canvas;
}
