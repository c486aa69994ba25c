#pragma once

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "childprocess.h"
#include "mediaserverhint.h"

// nginx with its RTMP module playing the files of one folder (application "vod") and relaying live streams
// (application "live"), nothing else.
class FileMediaServer {
public:
    ~FileMediaServer() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    // The RTMP base to play from, or empty (with error()) when nginx did not come up.
    QString start(const QString& dir, const QString& files) {
        auto fail = [this](const QString& said) {
            m_error = MediaServerHint("the test's media server", said);
            return QString();
        };
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return fail("no free port: " + probe.errorString());
        const quint16 port = probe.serverPort();
        probe.close();
        QFile config(dir + "/nginx.conf");
        if (!config.open(QIODevice::WriteOnly) || config.write(configuration(dir, port, files).toUtf8()) < 0)
            return fail("cannot write " + config.fileName());
        config.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // -e: nginx opens its compiled-in error log before it reads the configuration.
        m_process.start("/usr/sbin/nginx",
                        {"-p", dir + "/", "-c", dir + "/nginx.conf", "-e", dir + "/error.log"});
        if (!m_process.waitForStarted(5000))
            return fail("cannot run /usr/sbin/nginx (" + m_process.errorString() + ")");
        QTcpSocket socket;
        const bool up = QTest::qWaitFor(
            [&] {
                socket.abort();
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            10000);
        // Another program may have taken the port meanwhile and answer in nginx's place.
        QFile log(dir + "/error.log");
        const QString said = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        if (!up || m_process.state() != QProcess::Running || said.contains("[emerg]")) return fail(said);
        m_liveBase = QString("rtmp://127.0.0.1:%1/live").arg(port);
        return QString("rtmp://127.0.0.1:%1/vod").arg(port);
    }
    // Why the last start failed, for the suite's failure.
    QString error() const { return m_error; }
    // Every file nginx opens is in `dir`: it runs as any user and leaves nothing elsewhere.
    static QString configuration(const QString& dir, quint16 port, const QString& files) {
        return QString(
                   "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                   "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                   "pid %1/nginx.pid;\nlock_file %1/nginx.lock;\nerror_log %1/error.log info;\n"
                   "events { worker_connections 64; }\n"
                   "rtmp {\n"
                   "    log_format nokeys '$remote_addr [$time_local] $command \"$app\" \"$name\"';\n"
                   "    access_log %1/access.log nokeys;\n"
                   "    server { listen 127.0.0.1:%2; application vod { play %3; } "
                   "application live { live on; } }\n"
                   "}\n")
            .arg(dir, QString::number(port), files);
    }
    // Where streams are published and played live, once started.
    QString liveBase() const { return m_liveBase; }

private:
    ChildProcess m_process;
    QString m_liveBase;
    QString m_error;
};
