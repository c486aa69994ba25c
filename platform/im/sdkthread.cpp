/*
 * Runs an event loop around an anchor object on the stack of run(). m_anchor is set only while
 * work is accepted, and m_mutex protects it against Post() from other threads.
 */
#include "sdkthread.h"

#include <QMetaObject>

#include "threadstart.h"

SdkThread::SdkThread() { setObjectName("nim-sdk"); }

SdkThread::~SdkThread() {
    // Destroying a QThread that still runs is fatal, so the loop is ended and joined first.
    quit();
    wait();
}

void SdkThread::StartAndWait() {
    StartQThread(this);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition also covers a thread that was ready before the wait began.
    m_ready.wait(lock, [this] { return m_started; });
}

bool SdkThread::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_anchor) return false;
    return QMetaObject::invokeMethod(m_anchor, std::move(work), Qt::QueuedConnection);
}

QObject* SdkThread::Object(const std::string& key, const std::function<QObject*()>& make) {
    const QString name = QString::fromStdString(key);
    QObject* object = m_anchor ? m_anchor->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) : nullptr;
    if (!object && m_anchor && make) {
        object = make();
        object->setObjectName(name);
        object->setParent(m_anchor);
    }
    return object;
}

void SdkThread::run() {
    QObject anchor;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_anchor = &anchor;
        m_started = true;
    }
    m_ready.notify_all();
    exec();
    // Post() queues under this mutex, so none can use the anchor afterwards. The lock is released
    // before the anchor is destroyed, as it was declared later.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_anchor = nullptr;
    // Leaving the scope deletes the anchor's children and discards the work still queued for it.
}
