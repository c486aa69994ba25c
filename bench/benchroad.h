#pragma once

// What the road benches share: the services' settings, a login of the live service, the anchor's publish
// (the ffmpeg command line as the teacher, through the same nginx and the same live login rules), the
// pattern camera's pictures piped into it, and what /proc says of a process's memory and descriptors.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "businesspeer.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
#include "serviceconfig.h"
#include "stampcode.h"
#include "syntheticcamera.h"

namespace benchroad {

const int kWidth = 1280, kHeight = 720, kFps = 15;

inline long long WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
inline double WallMsFine() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The [service] group of the services' service.ini.
inline QMap<QString, QString> ReadIni(const QString& path) {
    QSettings settings(path, QSettings::IniFormat);
    QMap<QString, QString> ini;
    settings.beginGroup("service");
    for (const QString& key : settings.childKeys()) ini[key] = settings.value(key).toString();
    return ini;
}

// A login of the live service and its media key, for the anchor's publisher and player.
struct LiveLogin {
    explicit LiveLogin(const QMap<QString, QString>& ini) : peer(ini["LiveServicePort"].toInt()) {
        ok = peer.hello(ini);
    }
    LiveLinePeer peer;
    bool ok = false;
};

// The teacher (10001) of class 501 with the lesson begun and the stream "release-501" asked for: the
// address the anchor publishes to. The live service takes class members with a business session, and the
// teacher's stream only while a lesson runs.
class AnchorPublish {
public:
    explicit AnchorPublish(const QMap<QString, QString>& ini, const QString& serviceIni)
        : m_ini(ini), m_login(ini) {
        ServiceConfig::Instance().LoadFrom(serviceIni);
    }
    // The RTMP address, or empty when a login failed.
    QString open() {
        if (!m_session.login(10001, "teacher", "teacher123") || !m_session.setLesson(501, 1) || !m_login.ok ||
            m_login.peer.login("10001", "501") != 0 ||
            m_login.peer.code({{"op", "publish"}, {"stream", "release-501"}}) != 0)
            return QString();
        return QString::fromStdString(livemedia::StreamUrl(m_ini["LiveMediaServer"].toStdString(), "release-501",
                                                           "10001", m_login.peer.mediaKey.toStdString()));
    }

private:
    QMap<QString, QString> m_ini;
    BusinessPeer m_session;
    LiveLogin m_login;
};

// The pattern camera's pictures (stamped with their capture time when `stamped`), upright B,G,R at 15 a
// second into `pipe` (ffmpeg's -f rawvideo -pix_fmt bgr24 input) until `running` goes false or the pipe
// closes. Plain blocking writes: the pictures (2.7 MB each) must not wait for an event loop.
inline void PipePattern(FILE* pipe, const std::atomic<bool>& running, bool stamped) {
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3), upright(picture.size());
    auto next = std::chrono::steady_clock::now();
    for (int index = 0; running; ++index) {
        kvos::SyntheticCamera::render(index, kWidth, kHeight, picture.data());
        uint8_t* top = picture.data() + size_t(kHeight - 1) * kWidth * 3;
        if (stamped) kvos::stampcode::Draw(uint64_t(WallMs()), top, kWidth, kHeight, 3, -std::ptrdiff_t(kWidth) * 3);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(upright.data() + size_t(y) * kWidth * 3, top - std::ptrdiff_t(y) * kWidth * 3,
                        size_t(kWidth) * 3);
        if (fwrite(upright.data(), 1, upright.size(), pipe) != upright.size()) break;
        fflush(pipe);
        next += std::chrono::microseconds(1000000 / kFps);
        std::this_thread::sleep_until(next);
    }
}

// A field of /proc/<pid>/status in kB ("VmRSS", "RssAnon", ...), or -1 when the process is gone.
inline long StatusKb(long long pid, const char* field) {
    QFile file(QString("/proc/%1/status").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Open descriptors of a process, or -1 when it is gone.
inline int Descriptors(long long pid) {
    QDir fds(QString("/proc/%1/fd").arg(pid));
    return pid > 0 && fds.exists() ? int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size())
                                   : -1;
}

}  // namespace benchroad
