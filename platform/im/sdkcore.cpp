/*
 * Holds the process-wide state of the SDK and passes work between the callers' threads and the SDK
 * thread. One mutex guards the loaded libraries, the thread pointer, the push handlers and the
 * init text, while m_threadId and m_dispatching are atomics read without it. Post() and Request()
 * queue work; Deliver() and DispatchPush() call handlers directly, without holding the mutex.
 * Stop() switches dispatching off before it ends the thread.
 */
#include "sdkcore.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <exception>

#include "clientlogin.h"
#include "log.h"
#include "sdktestcontrol.h"
#include "sdkthread.h"

SdkCore::SdkCore() = default;

SdkCore& SdkCore::Instance() {
    // Allocated once and never deleted, so it stays usable while static objects are destroyed at
    // exit.
    static SdkCore* core = new SdkCore;
    return *core;
}

bool SdkCore::LoadLibrary(const std::string& library) {
    if (SdkTestControl::Instance().libraryMissing) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loaded.insert(library);
    return true;
}

void SdkCore::UnloadLibrary(const std::string& library) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loaded.erase(library);
}

// The test flag wins over m_loaded: while it is set, a library loaded earlier also counts as
// absent.
bool SdkCore::Bind(const std::string& library, const char* function) const {
    bool found = false;
    if (!SdkTestControl::Instance().libraryMissing) {
        std::lock_guard<std::mutex> lock(m_mutex);
        found = m_loaded.count(library) > 0;
    }
    if (!found) {
        std::printf("function [ %s ] not found \n", function);
        std::fflush(stdout);
    }
    return found;
}

void SdkCore::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread) return;
    m_thread.reset(new SdkThread);
    // Returns once the thread accepts work, so a Post() after Start() finds a running loop.
    // Waiting with m_mutex held cannot deadlock, as the thread's start-up takes only its own
    // mutex.
    m_thread->StartAndWait();
    m_threadId = m_thread.get();
    m_dispatching = true;
}

void SdkCore::Stop() {
    std::unique_ptr<SdkThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread) return;
        // A thread that waits for itself would never return, so the call is refused before
        // m_thread is touched.
        if (QThread::currentThread() == m_thread.get()) {
            LogWrite(LOG_ERROR, "IM SDK: cleanup called from an SDK callback, ignored");
            return;
        }
        // With the pointer moved out, Post() and Running() return false and a second Stop()
        // returns at once. The lock ends before the wait because a callback still running may call
        // Post(), which needs it.
        thread = std::move(m_thread);
    }
    // No callback starts from here on; the link and the SDK-thread objects end with the thread's loop.
    m_dispatching = false;
    thread->quit();
    // A callback already inside a blocking queued emit waits for this thread: deliver what it posted
    // (that releases it), then the SDK thread can leave its loop.
    while (!thread->wait(10)) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // Kept until the thread has ended, so OnSdkThread() and ThreadObject() still work for code
    // that runs during the shutdown.
    m_threadId = nullptr;
}

bool SdkCore::Running() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread != nullptr;
}

// Holding m_mutex keeps the thread object alive during the call, since Stop() needs the same lock
// to take it away.
bool SdkCore::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread && m_thread->Post(std::move(work));
}

bool SdkCore::OnSdkThread() const {
    QThread* thread = m_threadId;
    return thread && QThread::currentThread() == thread;
}

QThread* SdkCore::Thread() const { return m_threadId; }

QObject* SdkCore::ThreadObject(const std::string& key, const std::function<QObject*()>& make) {
    auto* thread = static_cast<SdkThread*>(m_threadId.load());
    if (!thread || QThread::currentThread() != thread) return nullptr;
    return thread->Object(key, make);
}

// The flag is read once, before the call: a callback that has already begun runs to its end even
// if Stop() clears the flag.
void SdkCore::Deliver(const std::function<void()>& callback) const {
    if (!callback || !m_dispatching) return;
    try {
        callback();
    } catch (const std::exception& e) {
        LogWrite(LOG_ERROR, "IM SDK: a callback threw: %s", e.what());
    } catch (...) {
        LogWrite(LOG_ERROR, "IM SDK: a callback threw");
    }
}

// True means only that the work was queued; the result comes through the handler. The client is
// looked up inside the queued work, on the SDK thread.
bool SdkCore::Request(const std::string& name, const QJsonObject& args, ReplyHandler handler) {
    return Post([name, args, handler = std::move(handler)]() mutable {
        ClientLogin* client = ClientLogin::OnThread();
        if (client) client->Request(name, args, std::move(handler));
    });
}

void SdkCore::SetPushHandler(const std::string& name, PushHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (handler)
        m_pushHandlers[name] = std::move(handler);
    else
        m_pushHandlers.erase(name);
}

// The handler is copied under the lock and called after its release, so it may itself call
// SetPushHandler() or Post(); the mutex is not recursive.
void SdkCore::DispatchPush(const std::string& name, const QJsonObject& data) const {
    PushHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pushHandlers.find(name);
        if (it != m_pushHandlers.end()) handler = it->second;
    }
    if (!handler) {
        LogWrite(LOG_DEBUG, "IM SDK: push %s has no handler, dropped", name.c_str());
        return;
    }
    handler(data);
}

void SdkCore::SetInitText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initText = text;
}

std::string SdkCore::InitText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initText;
}
