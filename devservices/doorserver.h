#pragma once

#include <QTcpServer>
#include <QVector>

#include <functional>

class QSocketNotifier;
class QTcpSocket;

// A listening socket that accepts on its own, a bounded number at a time, and asks about each connection
// before anything is made of it: one refused is reset and closed there and then, so that refusing costs an
// accept and a close. Qt's own accepting goes on while connections wait, and a crowd that comes back the
// moment it is refused would hold the thread in it for good. And the kernel itself can be told to drop what
// some IPv4 addresses send to it (dropFrom): such a crowd would otherwise keep the kernel's queue of new
// connections full, and others' connects would be dropped with it.
class DoorServer : public QTcpServer {
public:
    // `screen` gives the socket (without its descriptor yet) for a connection let in, or null to refuse it.
    DoorServer(QObject* parent, std::function<QTcpSocket*(qintptr descriptor)> screen);

    // Once it listens: accepting is its own from then on, and paused and resumed here, not by Qt's calls.
    void acceptOnItsOwn();
    void setAccepting(bool on);

    // The IPv4 addresses (in host order) whose packets to this listening socket the kernel drops, their new
    // connections among them, until the next call; none: it takes everything again. At most kMaxDropped;
    // false, logged, when the kernel refuses the list.
    bool dropFrom(const QVector<quint32>& addresses);
    static constexpr int kMaxDropped = 2000;
    // Connections accepted in one go before the thread's other work has its turn.
    static constexpr int kAcceptsAtOnce = 64;

    // Qt's own accepting comes back on with each connection taken: it is kept off.
    QTcpSocket* nextPendingConnection() override;

protected:
    // Where Qt accepts after all.
    void incomingConnection(qintptr descriptor) override;

private:
    void acceptSome();
    // False where it was refused.
    bool take(int descriptor);

    const std::function<QTcpSocket*(qintptr)> m_screen;
    QSocketNotifier* m_notifier = nullptr;
    bool m_accepting = true;
    bool m_retrying = false;
    bool m_dropping = false;
};
