#pragma once

#include <QJsonObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class QObject;
class QThread;
class SdkThread;

// The process-wide core of the stand-in SDK, which every area (nim_client.cpp, nim_user.cpp,
// nim_friend*.cpp, nim_chatroom*.cpp, ...) builds on without changing it:
// - the libraries ("nim", "nim_chatroom"): an area's init loads its library, its cleanup unloads it, and
//   every function first calls Bind(), which prints the not-found line when the library is absent;
// - the one SDK thread: Post() queues work there, never running it inline; Deliver() calls a user
//   callback only while dispatching is on;
// - the IM link: Request() sends a request once logged in; SetPushHandler() fills the dispatch table
//   of the service's pushes, one handler per push name.
class SdkCore {
public:
    using ReplyHandler = std::function<void(int code, const QJsonObject& data)>;
    using PushHandler = std::function<void(const QJsonObject& data)>;

    static SdkCore& Instance();

    // False when the library cannot be loaded (see nim_test::SetLibraryMissing).
    bool LoadLibrary(const std::string& library);
    void UnloadLibrary(const std::string& library);
    bool Bind(const std::string& library, const char* function) const;

    // Starts the SDK thread once; later calls do nothing.
    void Start();
    // Stops dispatching, ends the link and joins the thread. Never hangs on a callback blocked in a
    // blocking queued emit towards the calling thread: that call is delivered while waiting.
    void Stop();
    bool Running() const;
    bool Post(std::function<void()> work);
    bool OnSdkThread() const;
    QThread* Thread() const;
    // On the SDK thread only: an object of the thread, made on first use and deleted with the thread.
    QObject* ThreadObject(const std::string& key, const std::function<QObject*()>& make);

    // Runs `callback` (on the SDK thread) unless dispatching has stopped; an exception is logged, never
    // allowed to end the thread.
    void Deliver(const std::function<void()>& callback) const;

    // A request on the logged-in IM link. `handler` runs once on the SDK thread: the reply, or 415 when
    // there is no logged-in link, or 408 when the service does not answer. False when the SDK thread
    // is not running (then `handler` never runs).
    bool Request(const std::string& name, const QJsonObject& args, ReplyHandler handler);

    // An empty handler removes the entry. Handlers run on the SDK thread.
    void SetPushHandler(const std::string& name, PushHandler handler);
    void DispatchPush(const std::string& name, const QJsonObject& data) const;

    // The init text and options of nim_client_init.
    void SetInitText(const std::string& text);
    std::string InitText() const;
    void SetLoginRetries(int retries) { m_loginRetries = retries; }
    int LoginRetries() const { return m_loginRetries; }

private:
    SdkCore();

    mutable std::mutex m_mutex;
    std::unique_ptr<SdkThread> m_thread;
    std::atomic<QThread*> m_threadId{nullptr};
    std::atomic<bool> m_dispatching{false};
    std::set<std::string> m_loaded;
    std::map<std::string, PushHandler> m_pushHandlers;
    std::string m_initText;
    std::atomic<int> m_loginRetries{0};
};
