#pragma once

#include <QThread>

#include <functional>
#include <thread>
#include <utility>

// Every thread the program starts goes through these, so that each has an alternate signal stack: without
// one, a stack overflow on that thread kills the process before the crash dumper can write anything.

// Gives the calling thread an alternate signal stack unless it has one already; freed when the thread ends.
void EnsureCrashStack();

// std::thread(f, args...), with the crash stack set up first on the new thread.
template <typename F, typename... Args>
std::thread StartThread(F&& f, Args&&... args) {
    return std::thread(
        [](auto&& body, auto&&... bodyArgs) {
            EnsureCrashStack();
            std::invoke(std::forward<decltype(body)>(body), std::forward<decltype(bodyArgs)>(bodyArgs)...);
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

// thread->start(priority), with the crash stack set up on the new thread before run().
void StartQThread(QThread* thread, QThread::Priority priority = QThread::InheritPriority);
