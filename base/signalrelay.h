#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>

// Connects a signal, named as SIGNAL() names it, to a function. Vantrel loads Qt's network module at its
// first use (app/CMakeLists.txt): a connection written with the signal's address would take the address of
// that module's code and meta-object, and tie the program to it from the start. The function runs in
// `context`'s thread and no longer once `context` or `sender` is gone; nothing else ends the connection
// (`sender->disconnect(context)` does not reach it). False when the signal does not fit.
bool ConnectSignalByName(QObject* sender, const char* signal, QObject* context,
                         std::function<void()> function);
bool ConnectSignalByName(QObject* sender, const char* signal, QObject* context,
                         std::function<void(qint64, qint64)> function);
