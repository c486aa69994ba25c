#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <functional>

#include "../childprocess.h"

// Drives imfriends_peer, a second IM client in a child process, and collects its event lines.
class PeerClient {
public:
    using Match = std::function<bool(const QJsonObject& event)>;

    ~PeerClient();

    // Starts the peer in `workDir` (which holds its service.ini) and waits until it is ready.
    bool start(const QString& program, const QString& workDir);
    void stop();
    void send(const QJsonObject& command);
    // Takes the first collected event of that name that `match` accepts, waiting up to 10 s; an empty
    // object when none comes.
    QJsonObject take(const QString& name, const Match& match = Match());
    // Accounts in the peer's friend cache, asked until `match` accepts them (or 10 s pass).
    QStringList waitCache(const std::function<bool(const QStringList&)>& match);
    // The events collected and not taken yet.
    int pending(const QString& name) const;

private:
    void read();

    ChildProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
};
