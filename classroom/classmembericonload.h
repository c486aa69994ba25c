#pragma once

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPixmap>
#include <QString>
#include <QThread>

#include <atomic>

class QEventLoop;

// Loads member avatars on its own thread: from the avatar cache ("./icon/") when the URL's picture is
// there, else over HTTP. The network objects live and die on the loader thread; the window's thread only
// files tasks and receives finished avatars (signal_finished, on the thread the loader object lives on).
class ClassMemberIconLoad : public QThread {
    Q_OBJECT
public:
    explicit ClassMemberIconLoad(QObject* parent = nullptr);
    // Ends a running download at once and waits for the thread.
    ~ClassMemberIconLoad() override;

    // URL -> account; a task for the same URL is replaced.
    void addTask(const QString& accid, const QString& url);
    // Starts the thread unless it is working: a running thread finds new tasks by itself.
    void startIfIdle();
    // Ends the work: the download in progress is dropped, the thread ends.
    void stop();
    bool isWorking() const { return m_running.load(); }

    static QPixmap makeRoundAvatar(const QPixmap& pixmap, int w, int h);
    static QImage makeRoundAvatar(const QImage& picture, int w, int h);
    // Longest a single avatar transfer may take.
    static constexpr int kTransferTimeoutMs = 10000;

signals:
    void signal_finished(QString id, QPixmap pixmap);
    // From the loader thread: a decoded, rounded avatar (a QImage: pixmaps belong to the GUI thread).
    void avatarReady(QString id, QImage picture);

protected:
    void run() override;

private:
    QImage download(const QString& url);

    mutable QMutex m_mutex;
    QMap<QString, QString> m_tasks;  // URL -> account, in URL order
    QEventLoop* m_loop = nullptr;  // the download in progress, under m_mutex
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
};
