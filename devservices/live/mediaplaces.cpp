/*
 * Keeps a table from login key to node to two tallies: times of connects not yet settled, and
 * client ids of running sessions. A connect adds a time, a start trades the oldest time for a
 * client id, and the other calls take entries out. Stale times leave only when held() counts their
 * user, which connect() does before it admits anyone.
 */
#include "mediaplaces.h"

bool MediaPlaces::connect(const QString& key, const QString& user, int node, qint64 nowMs) {
    // Counted before m_logins[key] below: held() may erase this very login, which would leave a
    // reference dangling. With 15 held the connect passes, with 16 it leaves no entry.
    if (held(user, nowMs) >= kPerUser) return false;
    Login& login = m_logins[key];
    login.user = user;
    login.nodes[node].pending.append(nowMs);
    return true;
}

void MediaPlaces::started(const QString& key, const QString& user, int node, const QString& clientId) {
    Login& login = m_logins[key];
    login.user = user;
    OnNode& on = login.nodes[node];
    // Pending connects carry no client id, so the oldest stands for this one. If it has already
    // expired, the session is still counted, even past kPerUser.
    if (!on.pending.isEmpty()) on.pending.removeFirst();
    on.sessions.insert(clientId);
}

void MediaPlaces::refused(const QString& key, int node) {
    const auto login = m_logins.find(key);
    if (login == m_logins.end()) return;
    const auto on = login->nodes.find(node);
    if (on != login->nodes.end() && !on->pending.isEmpty()) on->pending.removeFirst();
    tidy(login, node);
}

void MediaPlaces::ended(const QString& key, int node, const QString& clientId) {
    const auto login = m_logins.find(key);
    if (login == m_logins.end()) return;
    const auto on = login->nodes.find(node);
    if (on != login->nodes.end()) on->sessions.remove(clientId);
    tidy(login, node);
}

void MediaPlaces::disconnected(const QString& key, int node, const QString& clientId) {
    const auto login = m_logins.find(key);
    if (login == m_logins.end()) return;
    const auto on = login->nodes.find(node);
    // The removal from sessions runs first: a known client id gives back its session and leaves
    // the pending connects alone.
    if (on != login->nodes.end() && !on->sessions.remove(clientId) && !on->pending.isEmpty())
        on->pending.removeFirst();
    tidy(login, node);
}

void MediaPlaces::nodeLost(int node) {
    for (auto login = m_logins.begin(); login != m_logins.end();) {
        login->nodes.remove(node);
        login = login->nodes.isEmpty() ? m_logins.erase(login) : std::next(login);
    }
}

int MediaPlaces::held(const QString& user, qint64 nowMs) {
    int held = 0;
    for (auto login = m_logins.begin(); login != m_logins.end();) {
        if (login->user != user) {
            ++login;
            continue;
        }
        // A connect at 5000 counts until 14999 and is dropped at 15000.
        for (auto on = login->nodes.begin(); on != login->nodes.end();) {
            while (!on->pending.isEmpty() && nowMs - on->pending.first() >= kPendingMs) on->pending.removeFirst();
            held += on->pending.size() + on->sessions.size();
            on = on->pending.isEmpty() && on->sessions.isEmpty() ? login->nodes.erase(on) : std::next(on);
        }
        login = login->nodes.isEmpty() ? m_logins.erase(login) : std::next(login);
    }
    return held;
}

// May erase the login, so callers must not use their iterator afterwards.
void MediaPlaces::tidy(QHash<QString, Login>::iterator login, int node) {
    const auto on = login->nodes.find(node);
    if (on != login->nodes.end() && on->pending.isEmpty() && on->sessions.isEmpty()) login->nodes.erase(on);
    if (login->nodes.isEmpty()) m_logins.erase(login);
}
