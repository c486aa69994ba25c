#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The places a member's connections take on the media nodes, by live login (its media key) and node, so
// that one member holds at most kPerUser over all their logins. A connection is counted from its connect:
// as pending until its play or publish is taken, then by its client id on the node until that ends. The
// nodes post nothing when a connection that never connected ends, so a flood of half-finished handshakes
// costs the services nothing; a connection refused its play or publish is closed by its node and given
// back at once, and one that is never heard of again after its connect (its client went before it played)
// counts for kPendingMs. A login that ends, or a node that goes away, takes its places along.
class MediaPlaces {
public:
    // A publish, its plays, and those still closing after a reconnect.
    static constexpr int kPerUser = 16;
    static constexpr qint64 kPendingMs = 10000;

    // A connect of `user`'s login `key` on `node`: counted, or false when the user holds kPerUser already.
    bool connect(const QString& key, const QString& user, int node, qint64 nowMs);
    // Its play or publish was taken: counted by `clientId` from now on.
    void started(const QString& key, const QString& user, int node, const QString& clientId);
    // Its play or publish was refused: the node closes the connection.
    void refused(const QString& key, int node);
    // The play or publish of `clientId` ended.
    void ended(const QString& key, int node, const QString& clientId);
    // The connection of `clientId` ended, as a node configured by an earlier run still posts: its session,
    // or one of the login's pending connects there.
    void disconnected(const QString& key, int node, const QString& clientId);
    void loginEnded(const QString& key) { m_logins.remove(key); }
    void nodeLost(int node);
    int held(const QString& user, qint64 nowMs);

private:
    struct OnNode {
        QList<qint64> pending;  // connect times, oldest first
        QSet<QString> sessions;
    };
    struct Login {
        QString user;
        QHash<int, OnNode> nodes;
    };
    // Forgets what `node` of `login` no longer holds, and the login once it holds nothing.
    void tidy(QHash<QString, Login>::iterator login, int node);

    QHash<QString, Login> m_logins;
};
