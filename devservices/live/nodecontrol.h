#pragma once

#include <QByteArray>
#include <QString>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>
#include <vector>

class QTcpSocket;

// What the live service tells a media node: drop these sessions now, through the node's control location
// (nginx-rtmp's rtmp_control): on a loopback port for a node started here, on the node's own address for a
// deployment's node. Each worker process of a node answers only for
// the sessions it holds, so every command goes to every worker: one kept-alive HTTP connection per worker,
// told apart by the pid the worker answers its first request with. A connection that closes (nginx ends a
// kept one after keepalive_time, or a worker restarts) takes nothing with it: the commands it had not had
// answered go again on the worker's next connection. What waits for a worker is bounded (kMaxUnreached, the
// oldest go first), and dropped once every worker reached is a process not seen before (the node restarted:
// none of them holds a session the commands name).
class NodeControl : public QObject {
    Q_OBJECT
public:
    // `path`: the control locations' common prefix ("/<secret>"), under which "/worker" answers its pid and
    // "/control/" takes the commands.
    // `name` says which node in the log.
    NodeControl(const QString& host, quint16 port, const QByteArray& path, int workers, const QString& name,
                QObject* parent = nullptr);
    ~NodeControl() override;

    static constexpr int kMaxUnreached = 4096;

    // `command` as the control location takes it, e.g. "drop/subscriber?app=live&clientid=7".
    void send(const QByteArray& command);
    // Workers that have a connection just now.
    int workersReached() const;

private:
    struct Link {
        QTcpSocket* socket = nullptr;
        qint64 pid = 0;  // 0 until the worker has said which it is
        bool fresh = false;  // its pid was not seen before it
        QList<QByteArray> queue;
        QByteArray sent;       // the command whose answer is awaited, empty for none
        bool waiting = false;  // a request is out
        QByteArray input;
    };

    void connectMore();
    void onReadyRead(Link* link);
    void onClosed(Link* link);
    void sendNext(Link* link);
    // Adds those of `commands` that do not wait yet to what waits for the workers not reached, in order,
    // within the bound.
    void keepUnreached(const QList<QByteArray>& commands);
    void clearUnreached();
    void remove(Link* link);

    const QString m_host;
    const quint16 m_port;
    const QByteArray m_path;
    const int m_workers;
    const QByteArray m_name;
    bool m_shortLogged = false;  // said once per outage, until every worker is reached again
    std::vector<std::unique_ptr<Link>> m_links;
    // Commands sent while some worker had no connection, and those a closed connection left unanswered: a
    // worker reached later gets them (again: a drop done twice drops nothing more).
    QList<QByteArray> m_unreached;
    QSet<QByteArray> m_unreachedSet;     // the same, to be found at once
    bool m_unreachedFullLogged = false;  // said once until it is emptied
    QSet<qint64> m_seenPids;             // of the workers reached since the node last restarted
    int m_attempts = 0;
    bool m_retryPending = false;
};
