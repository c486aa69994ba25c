/*
 * Talks to a child process in JSON lines: commands go to its stdin, and its stdout is cut into
 * events that stay in m_events until a caller takes them. Waiting runs the Qt event loop, which
 * lets read() add events while take() looks for one. start() has to come before send(), and stop()
 * asks the child to quit before it kills it.
 */
#include "peerclient.h"

#include <QJsonDocument>
#include <QTest>

PeerClient::~PeerClient() { stop(); }

bool PeerClient::start(const QString& program, const QString& workDir) {
    m_process.setWorkingDirectory(workDir);
    // Only stdout carries events; stderr goes straight to the test's own output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    m_process.start(program, QStringList());
    if (!m_process.waitForStarted(10000)) return false;
    return !take("ready").isEmpty();
}

void PeerClient::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    send(QJsonObject{{"cmd", "quit"}});
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void PeerClient::send(const QJsonObject& command) {
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void PeerClient::read() {
    m_buffer += m_process.readAllStandardOutput();
    // Output arrives in arbitrary pieces: after {"a":1}, a newline and {"b", one event is taken
    // and {"b" stays in the buffer for the next call.
    for (int end; (end = m_buffer.indexOf('\n')) >= 0;) {
        const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        if (doc.isObject()) m_events << doc.object();
    }
}

QJsonObject PeerClient::take(const QString& name, const Match& match) {
    QJsonObject found;
    const auto look = [&] {
        for (int i = 0; i < m_events.size(); ++i) {
            if (m_events[i].value("event").toString() != name || (match && !match(m_events[i]))) continue;
            // Events passed over stay in the list, in order, for later calls.
            found = m_events.takeAt(i);
            return true;
        }
        return false;
    };
    (void)QTest::qWaitFor(look, 10000);
    return found;
}

QStringList PeerClient::waitCache(const std::function<bool(const QStringList&)>& match) {
    QStringList accids;
    (void)QTest::qWaitFor(
        [&] {
            // Each round asks again, since an earlier answer shows only the cache of that moment.
            send(QJsonObject{{"cmd", "cache"}});
            accids.clear();
            for (const QJsonValue& f : take("cache").value("friends").toArray())
                accids << f.toObject().value("accid").toString();
            return match(accids);
        },
        10000);
    return accids;
}

int PeerClient::pending(const QString& name) const {
    int count = 0;
    for (const QJsonObject& e : m_events)
        if (e.value("event").toString() == name) ++count;
    return count;
}
