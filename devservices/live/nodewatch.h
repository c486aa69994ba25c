#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "tokenbucket.h"

// Watches a node's public RTMP ports from outside nginx, which has no limit per caller and keeps a
// connection that has begun its handshake for as long as its caller likes: one caller could hold every
// place of the node. Every kSweepMs the kernel's socket table (NETLINK_SOCK_DIAG) names nginx's connections
// on those ports, each one's caller (as the services' doors count it, a local one by the user owning its
// socket) and the bytes each end sent; the connections a caller holds beyond its cap (its newest first), one
// that sent nothing within kFirstByteMs, one whose handshake is not whole within kHandshakeMs, one that sent
// nothing past its handshake within kSilentMs and one that nginx has sent too little to have answered a play
// and whose two ends were both quiet for kQuietMs are shut down on nginx's own socket (a copy taken with
// pidfd_getfd), which nginx then reads the end of. nginx-rtmp itself ends the first two kinds only after its
// `timeout`, and never the last two (its pings end no connection that leaves them unanswered).
//
// Where the kernel gives no byte counts (an old kernel), the rules on bytes are skipped: only the caps hold.
// A caller's connections that are new and still in their handshake are counted against a rate
// (kHandshakesPerSecond, with a burst): those past it are ended at once, so that a flood of half-finished
// connections holds no place for long.
//
// It never stands between nginx and its players: a door that carried the streams to admit their
// connections cost as much processor time again as the node itself. What it cannot tell without reading
// the stream is whether a connection that goes on speaking after its handshake has asked for a play or
// publish; the caps bound what such connections of one caller hold. A player waiting for a stream that
// sends nothing yet was answered its play, and is left alone however quiet.
class NodeWatch {
public:
    static constexpr int kSweepMs = 250;
    // While a caller's handshakes are being cut short: nothing keeps a flood from the node's free places
    // between two sweeps, and on a busy machine a sweep under a flood takes tens of milliseconds itself; a
    // flood of 3,000 a second filled them while sweeps were 300 ms apart.
    static constexpr int kFloodSweepMs = 20;
    static constexpr int kFirstByteMs = 5000;
    static constexpr int kHandshakeMs = 10000;
    static constexpr int kSilentMs = 10000;
    static constexpr int kQuietMs = 10000;
    // C0 and C1, then C2.
    static constexpr quint64 kHandshakeBytes = 1 + 1536 + 1536;
    // The least nginx has sent a connection it answered a play: S0, S1 and S2 (3,073 bytes), then its
    // answers to a connect (251), a createStream (41) and a play (144, however long the names).
    static constexpr quint64 kAnsweredPlayBytes = 3509;
    static constexpr double kHandshakesPerSecond = 200;
    static constexpr double kHandshakeBurst = 400;

    // What a sweep knows of one connection.
    struct Sample {
        qint64 ageMs = 0;          // since it was first seen
        qint64 handshakenMs = -1;  // since its handshake was first seen whole, -1 if not yet
        qint64 quietMs = 0;        // since either end last sent a byte
        quint64 received = 0;      // bytes nginx received
        quint64 sent = 0;          // and sent, as far as its peer took them
        bool counted = true;       // the kernel gave the counts
    };
    // Why a connection is ended, by the rules on bytes; null while it is kept.
    static const char* endingFor(const Sample& sample);

    struct Options {
        qint64 master = 0;     // nginx, whose workers hold the connections
        QString listen;        // the address the ports are on
        QList<quint16> ports;  // the public ones
        int perCaller = 0;     // connections one caller may hold on them together
    };

    explicit NodeWatch(const Options& options);
    // Stops watching; what it ended stays ended.
    ~NodeWatch();

    // The cap for a node whose processes hold `connections` each: a quarter of its places, as a caller of
    // the services' doors may hold a quarter of theirs.
    static int capFor(int connections, int workers);

private:
    struct Seen {
        qint64 firstMs = 0;
        qint64 handshakenMs = 0;  // when it was first seen with its handshake whole
        qint64 quietSinceMs = 0;  // since when neither end sent a byte
        quint64 received = 0, sent = 0;
        QByteArray key, peer;
        bool present = false;
    };
    struct Handshakes {
        TokenBucket rate{kHandshakesPerSecond, kHandshakeBurst};
        qint64 lastMs = 0;
    };
    void run();
    // Whether it cut a caller's handshakes short.
    bool sweep(qint64 nowMs);

    const Options m_options;
    const QHostAddress m_listen;
    const int m_family;                        // of the sockets to ask for
    const bool m_anyAddress;                   // the node listens on every address
    std::unordered_map<quint64, Seen> m_seen;  // by nginx's socket inode
    QHash<QByteArray, Handshakes> m_handshakes;  // by caller
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
