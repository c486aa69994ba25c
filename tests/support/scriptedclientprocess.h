#pragma once

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTest>

#include <functional>

#include "childprocess.h"
#include "suitelogs.h"

// One scripted client (kv-scripted-client) as a child process in a working directory of its own, read status
// line by status line. Offscreen unless `environment` names another QT_QPA_PLATFORM. Run as root, it runs as
// `user`.
class ScriptedClientProcess {
public:
    static constexpr int kWaitMs = 60000;

    ScriptedClientProcess(const QString& program, const QString& name, const QString& dir,
                          const QProcessEnvironment& environment = QProcessEnvironment(),
                          const TestUser& user = TestUser::get())
        : m_program(program), m_name(name), m_dir(dir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KV_PATTERN_CAMERA", "1");
        // Its own sealing key and account locks: other suites may sign in as the same accounts meanwhile.
        QDir(dir).mkpath("data");
        QDir(dir).mkpath("runtime");
        QFile::setPermissions(dir + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_DATA_HOME", dir + "/data");
        env.insert("XDG_RUNTIME_DIR", dir + "/runtime");
        env.insert(environment);
        m_process.setProcessEnvironment(env);
        m_process.runAsUser(dir + "/home", user);
        user.give(dir);
        m_process.setWorkingDirectory(dir);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~ScriptedClientProcess() {
        stop();
        KeepLogs("client-" + m_name, m_dir);
    }

    bool start(const QStringList& args) {
        m_statuses.clear();
        m_seen = 0;
        m_other.clear();
        m_otherSeen = 0;
        m_process.start(m_program, args + QStringList{m_dir});
        return m_process.waitForStarted(10000);
    }
    void send(const QByteArray& command) { m_process.write(command + "\n"); }
    qint64 pid() const { return m_process.processId(); }

    // Waits for a status that satisfies `wanted`; later waits go on from there.
    bool waitFor(const std::function<bool(const QJsonObject&)>& wanted, const char* what, int ms = kWaitMs) {
        const bool seen = QTest::qWaitFor(
            [&] {
                read();
                for (; m_seen < m_statuses.size(); ++m_seen)
                    if (wanted(m_statuses[m_seen])) return true;
                return false;
            },
            ms);
        if (!seen)
            qWarning().noquote() << m_name << "never showed" << what
                                 << "; last status:" << QJsonDocument(last()).toJson(QJsonDocument::Compact);
        return seen;
    }
    QJsonObject last() {
        read();
        return m_statuses.isEmpty() ? QJsonObject() : m_statuses.last();
    }
    // Waits for a line of its output other than a status that starts with `prefix`; later waits go on
    // from there, so that a command given twice is not taken as done by the first one's reply.
    bool waitForLine(const QByteArray& prefix) {
        return QTest::qWaitFor(
            [&] {
                read();
                while (m_otherSeen < m_other.size())
                    if (m_other[m_otherSeen++].startsWith(prefix)) return true;
                return false;
            },
            kWaitMs);
    }
    // Everything it wrote to its standard error so far.
    QByteArray errors() {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }
    // Waits until the client's log (its working directory's Log folder) holds `text`.
    bool logShows(const QString& text, int ms = kWaitMs) const {
        return QTest::qWaitFor(
            [&] {
                for (const QFileInfo& file : QDir(m_dir + "/Log").entryInfoList({"*.log"}, QDir::Files)) {
                    QFile log(file.filePath());
                    if (log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(text))
                        return true;
                }
                return false;
            },
            ms);
    }
    // The lines of the client's log at `level` ("ERROR", "WARMING", ...) so far.
    QStringList logLines(const QString& level) const {
        QStringList lines;
        const QString mark = " | " + level + " | ";
        for (const QFileInfo& file : QDir(m_dir + "/Log").entryInfoList({"*.log"}, QDir::Files)) {
            QFile log(file.filePath());
            if (!log.open(QIODevice::ReadOnly)) continue;
            for (const QString& line : QString::fromUtf8(log.readAll()).split('\n'))
                if (line.contains(mark)) lines << line;
        }
        return lines;
    }
    // Quits as the login window does and waits for the process to end.
    bool quit() {
        send("quit");
        m_process.closeWriteChannel();
        const bool ended = m_process.waitForFinished(20000);
        read();
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    void read() {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("status "))
                m_statuses << QJsonDocument::fromJson(line.mid(7)).object();
            else
                m_other << line;
        }
    }

    QString m_program;
    QString m_name;
    QString m_dir;
    ChildProcess m_process;
    QList<QJsonObject> m_statuses;
    QList<QByteArray> m_other;
    int m_otherSeen = 0;
    QByteArray m_errors;
    int m_seen = 0;
};
