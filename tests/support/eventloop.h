#pragma once

#include <QCoreApplication>
#include <QTimer>

// Runs the application's event loop until something quits it; 99 when the guard ran out first.
inline int RunUntilQuit(int guardMs) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(guardMs);
    return QCoreApplication::exec();
}

// A window that quits the application while no loop runs leaves a quit request that would end every later
// nested loop (modal boxes) at once: a short run of the main loop takes it up.
inline void ClearQuitRequest() {
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
}
