#pragma once

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "childprocess.h"

// nginx with its RTMP module playing the files of one folder (application "vod") and relaying live streams
// (application "live"), nothing else.
class FileMediaServer {
public:
    ~FileMediaServer() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    // The RTMP base to play from, or empty when nginx cannot run here.
    QString start(const QString& dir, const QString& files) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return {};
        const quint16 port = probe.serverPort();
        probe.close();
        QFile config(dir + "/nginx.conf");
        if (!config.open(QIODevice::WriteOnly)) return {};
        config.write(configuration(dir, port, files).toUtf8());
        config.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // -e: nginx opens its compiled-in error log before it reads the configuration.
        m_process.start("/usr/sbin/nginx",
                        {"-p", dir + "/", "-c", dir + "/nginx.conf", "-e", dir + "/error.log"});
        if (!m_process.waitForStarted(5000)) return {};
        QTcpSocket socket;
        const bool up = QTest::qWaitFor(
            [&] {
                socket.abort();
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            10000);
        if (up) m_liveBase = QString("rtmp://127.0.0.1:%1/live").arg(port);
        return up ? QString("rtmp://127.0.0.1:%1/vod").arg(port) : QString();
    }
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
};
