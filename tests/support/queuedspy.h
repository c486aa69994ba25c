#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

#include <type_traits>

// A signal's emissions (each a list of its arguments, as QSignalSpy keeps them) as a window gets them:
// queued to the test's thread. For signals emitted on a worker thread, where a QSignalSpy's list would grow
// while the test reads it.
class QueuedSpy : public QObject, public QList<QList<QVariant>> {
public:
    template <typename Sender, typename... Args>
    QueuedSpy(Sender* sender, void (Sender::*signal)(Args...)) {
        connect(
            sender, signal, this,
            [this](Args... args) {
                append(QList<QVariant>{QVariant::fromValue(std::decay_t<Args>(args))...});
            },
            Qt::QueuedConnection);
    }
};
