/*
 * Holds one sign-in per user id and answers whose token a request carries. signIn() and signOut()
 * change the table first, then tell the listeners through ended(), and call DevServiceKeepNow()
 * last, so listeners already see the new state. Each change raises m_changes, by which kept()
 * knows whether its JSON is still current. Nothing is locked: an instance must be used on its own
 * thread only.
 */
#include "signins.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include "devservice.h"
#include "livemediaurl.h"
#include "steadyclock.h"

SignIns& SignIns::onThisThread() {
    thread_local SignIns signIns;
    return signIns;
}

qint64 SignIns::now() const {
    if (m_clock) return m_clock();
    return SteadyMs();
}

bool SignIns::sameSecret(const QByteArray& a, const QByteArray& b) {
    // An empty secret matches nothing, not even another empty one.
    if (a.isEmpty() || a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray SignIns::signIn(qint64 userId, const QString& account) {
    QByteArray raw(16, Qt::Uninitialized);
    // Fills the 16 bytes as four 32-bit numbers; in hex they become the 32 characters that
    // restore() asks for.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), raw.size() / 4);
    const bool replaced = m_signIns.contains(userId);
    ++m_changes;
    SignIn& signIn = m_signIns[userId];
    signIn.account = account;
    signIn.token = raw.toHex();
    // Copied because a listener called by ended() may change m_signIns, after which the reference
    // `signIn` may no longer be valid.
    const QByteArray token = signIn.token;
    if (replaced) ended(userId, Ending::Replaced);
    // Kept before the token is handed out.
    DevServiceKeepNow();
    return token;
}

void SignIns::signOut(qint64 userId, const QByteArray& token) {
    if (!holds(userId, token)) return;
    m_signIns.remove(userId);
    ++m_changes;
    ended(userId, Ending::SignedOut);
    DevServiceKeepNow();
}

int SignIns::addListener(Listener listener) {
    m_listeners.emplace(++m_lastListener, std::move(listener));
    return m_lastListener;
}

void SignIns::removeListener(int id) { m_listeners.erase(id); }

void SignIns::ended(qint64 userId, Ending why) {
    // A listener may add or remove listeners.
    const std::map<int, Listener> listeners = m_listeners;
    // Walks the copy but looks each id up again: a listener removed during the round is skipped,
    // one added is not called until the next ending.
    for (const auto& entry : listeners)
        if (m_listeners.count(entry.first)) entry.second(userId, why);
}

bool SignIns::holds(qint64 userId, const QByteArray& token) const {
    auto it = m_signIns.constFind(userId);
    return it != m_signIns.constEnd() && sameSecret(it->token, token);
}

qint64 SignIns::userOf(const QByteArray& token) const {
    // Every sign-in is compared, so the time taken says nothing of which one matched.
    qint64 user = 0;
    for (auto it = m_signIns.constBegin(); it != m_signIns.constEnd(); ++it)
        if (sameSecret(it->token, token)) user = it.key();
    return user;
}

QByteArray SignIns::ticket(qint64 userId, int classId) const {
    auto it = m_signIns.constFind(userId);
    if (it == m_signIns.constEnd()) return {};
    return QByteArray::fromStdString(
        livemedia::OnMicTicket(it->token.toStdString(), std::to_string(classId)));
}

QJsonObject SignIns::kept() const {
    // m_keptAt starts at the largest quint64, so the first call builds the object even with no
    // change counted.
    if (m_keptAt == m_changes) return m_kept;
    QJsonObject all;
    for (auto it = m_signIns.constBegin(); it != m_signIns.constEnd(); ++it)
        all[QString::number(it.key())] =
            QJsonObject{{"account", it->account}, {"token", QString::fromLatin1(it->token)}};
    m_kept = all;
    m_keptAt = m_changes;
    return all;
}

void SignIns::restore(const QJsonObject& kept) {
    static const QRegularExpression token("^[0-9a-f]{32}$");
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        bool number = false;
        const qint64 userId = it.key().toLongLong(&number);
        const QJsonObject entry = it.value().toObject();
        SignIn signIn{entry.value("account").toString(), entry.value("token").toString().toLatin1()};
        // Id 0 is refused along with negative ones, as userOf() returns 0 for no user.
        if (!number || userId <= 0 || signIn.account.isEmpty() ||
            !token.match(QString::fromLatin1(signIn.token)).hasMatch())
            continue;
        m_signIns.insert(userId, signIn);
        ++m_changes;
    }
}
