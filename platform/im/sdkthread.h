#pragma once

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

// The SDK thread: an event loop whose root object (the anchor) parents every object of the SDK that lives
// on this thread (links, login state, areas' own objects); they all end with the thread.
class SdkThread : public QThread {
public:
    SdkThread();
    ~SdkThread() override;

    // Starts the thread and returns once it accepts work.
    void StartAndWait();
    // Queues `work` for the thread; false once the loop has ended.
    bool Post(std::function<void()> work);
    // On the SDK thread only: the object named `key` under the anchor, made by `make` on first use.
    QObject* Object(const std::string& key, const std::function<QObject*()>& make);

protected:
    void run() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    QObject* m_anchor = nullptr;
    bool m_started = false;
};
