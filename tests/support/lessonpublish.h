#pragma once

// Lesson 501 on services of another process and the teacher's stream published into it, for suites that
// need a stream playing. Suites using it link the local services (kv_link_devservices), the business peer
// (kv_testbusinesspeer) and FFmpeg (PkgConfig::FFMPEG).
#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Agreement.pb.h"

#include "livelinepeer.h"
#include "livemediaurl.h"
#include "mediaserviceshost.h"
#include "rtmptestpush.h"

// A paced push on a thread of its own. It ends when the node drops it, after its packets, or when the test is
// done with it: a test that has seen what it wanted, or failed a check, does not wait out its packets.
class Pushing {
public:
    Pushing(std::string url, int packets, int intervalMs)
        : m_result(std::async(std::launch::async, [this, url = std::move(url), packets, intervalMs] {
              return RtmpTestPush(url, packets, intervalMs, {}, &m_done);
          })) {}
    ~Pushing() { m_done = true; }
    bool endsWithin(int ms) {
        return m_result.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }
    // Ends it: 0 when the node took every packet it was sent.
    int finish() {
        m_done = true;
        return m_result.get();
    }

private:
    std::atomic<bool> m_done{false};
    std::future<int> m_result;
};

// Lesson 501 begun on the services that wrote `serviceIni`, its teacher (10001) and a student (10002) logged
// in to the live service. The members' business sessions send their heartbeats as the client does, every
// 10 s: the business server drops a session silent for 30 s, and the live service its logins with it.
struct Lesson {
    ClassSessions members;
    std::unique_ptr<LiveLinePeer> teacher, student;
    ~Lesson() {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_heartbeats.joinable()) m_heartbeats.join();
    }
    bool begin(const QString& serviceIni) {
        if (!members.login(serviceIni) || !members.teacher.setLesson(501, 1)) return false;
        m_heartbeats = std::thread([this] {
            std::unique_lock<std::mutex> hold(m_lock);
            while (!m_wake.wait_for(hold, std::chrono::seconds(10), [this] { return m_done; }))
                for (auto member : {std::make_pair(&members.teacher, 10001), std::make_pair(&members.student, 10002),
                                    std::make_pair(&members.student2, 10003)}) {
                    HeartBeatRequest heartbeat;
                    heartbeat.set_userid(member.second);
                    heartbeat.set_dbkey(0);
                    heartbeat.add_classid(501);
                    member.first->send(heartbeat);
                }
        });
        QSettings settings(serviceIni, QSettings::IniFormat);
        QMap<QString, QString> ini;
        for (const char* key : {"LiveAppId", "LiveAppSign"})
            ini[key] = settings.value(QString("service/") + key).toString();
        const int port = settings.value("service/LiveServicePort").toInt();
        teacher = std::make_unique<LiveLinePeer>(port);
        student = std::make_unique<LiveLinePeer>(port);
        return teacher->hello(ini) && student->hello(ini) && teacher->login("10001", "501") == 0 &&
               student->login("10002", "501") == 0;
    }
    // The teacher publishes where the service says, as the client does: a paced push of `packets`, 40 a
    // second (100 s by default).
    std::unique_ptr<Pushing> publish(int packets = 4000) {
        const QJsonObject reply = teacher->request({{"op", "publish"}, {"stream", "release-501"}});
        return std::make_unique<Pushing>(
            livemedia::StreamUrl(reply["media"].toString().toStdString(), "release-501", "10001",
                                 teacher->mediaKey.toStdString()),
            packets, 25);
    }

private:
    std::thread m_heartbeats;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
};
