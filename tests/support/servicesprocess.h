#pragma once

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTest>

#include "childprocess.h"
#include "suitelogs.h"

// kelvora-services as a child process for the end-to-end suites, started with --write-config DIR: DIR gets
// its service.ini and the business server's Addr and Port in systemSetting.ini, and DIR/Log its log.
// Stopped with the object.
class ServicesProcess {
public:
    ~ServicesProcess() { stop(); }

    // Who runs the services when the suite runs as root (TestUser::get() unless told); before start.
    void setUser(const TestUser& user) { m_user = user; }
    // The services' open-file limit, soft and hard (ChildProcess::setOpenFileLimit); before start.
    void setOpenFileLimit(rlim_t files) { m_process.setOpenFileLimit(files); }

    // Returns once the services say "ready"; false when they end first (their reason is on standard error).
    // The services bound their own start (a media node's nginx is waited for up to a minute), so a busy
    // machine's slow start is waited for, not taken for a failed one. `args`: more of kelvora-services'
    // options.
    bool start(const QString& program, const QString& configDir, const QStringList& args = {}) {
        m_configDir = configDir;
        m_program = program;
        QDir().mkpath(configDir);
        m_process.runAsUser(configDir + "/home", m_user);
        m_user.give(configDir);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program,
                        QStringList{"--write-config", configDir, "--log-dir", configDir + "/Log"} + args);
        if (!m_process.waitForStarted(10000)) return false;
        bool ready = false;
        // Only a guard against services that hang: past it the suite's own time-out has long struck.
        const bool settled = QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine())
                    if (m_process.readLine().trimmed() == "ready") ready = true;
                return ready || m_process.state() == QProcess::NotRunning;
            },
            kStartGuardMs);
        if (!ready)
            qWarning().noquote() << "kelvora-services"
                                 << (settled
                                         ? QString("ended at start (exit code %1)").arg(m_process.exitCode())
                                         : QString("not ready after %1 s").arg(kStartGuardMs / 1000));
        return ready;
    }

    // Makes `dir` a client's working directory with the services' configuration; returns it.
    QString clientDir(const QString& dir) const {
        QDir().mkpath(dir);
        for (const char* file : {"service.ini", "systemSetting.ini"}) {
            QFile::remove(dir + "/" + file);
            QFile::copy(m_configDir + "/" + file, dir + "/" + file);
        }
        m_user.give(dir);
        return dir;
    }

    // A key of the [service] group of the services' service.ini ("" when it has none).
    QString serviceValue(const QString& key) const {
        return QSettings(m_configDir + "/service.ini", QSettings::IniFormat)
            .value("service/" + key)
            .toString();
    }

    qint64 pid() const { return m_process.processId(); }

    // What kelvora-services --status prints (empty when it prints no JSON object).
    QJsonObject status() const {
        ChildProcess asking;
        asking.runAsUser(m_configDir + "/home", m_user);
        asking.start(m_program, {"--status", "--log-dir", m_configDir + "/Log"});
        asking.waitForFinished(10000);
        return QJsonDocument::fromJson(asking.readAllStandardOutput()).object();
    }
    // The media nodes' status: one object per node, by its role.
    QMap<QString, QJsonObject> nodeStatus() const {
        QMap<QString, QJsonObject> nodes;
        for (const QJsonValue& node : status()["nodes"].toArray())
            nodes[node["role"].toString()] = node.toObject();
        return nodes;
    }

    // Killed with SIGKILL, as a crash ends them: nothing of theirs runs at the end.
    void crash() {
        if (m_process.state() == QProcess::NotRunning) return;
        KeepMediaNodeLogs("services");
        m_process.kill();
        m_process.waitForFinished();
        KeepLogs("services", m_configDir);
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        KeepMediaNodeLogs("services");
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished();
        KeepLogs("services", m_configDir);
    }

private:
    static constexpr int kStartGuardMs = 600000;
    ChildProcess m_process;
    TestUser m_user = TestUser::get();
    QString m_configDir;
    QString m_program;
};

// Every line of the services' logs in `dir`.
inline QByteArray ServicesLogs(const QString& dir) {
    QByteArray all;
    for (const QFileInfo& file : QDir(dir).entryInfoList({"*.log"}, QDir::Files)) {
        QFile log(file.filePath());
        if (log.open(QIODevice::ReadOnly)) all += log.readAll();
    }
    return all;
}
