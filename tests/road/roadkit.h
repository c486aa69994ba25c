#pragma once

// What the road's classroom suites share: the services on their own thread with the live SDK's credentials
// (no live service: the stand-in simulates success unless told to fail), and small look-ups.
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "czegosdkinterface.h"
#include "livecontrol.h"
#include "log.h"
#include "serviceconfig.h"
#include "tempworkdir.h"

namespace RoadKit {

template <typename T>
T* child(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(name);
    if (!found) qWarning() << "no" << name;
    return found;
}

// The function flags a member received: "attach ext" for each control message "4", "5" or "6".
inline QStringList FunctionFlags(ClassroomTestKit::ImPeer& peer) {
    QStringList out;
    for (const QJsonObject& push : peer.pushes("chatroom_msg")) {
        const QJsonObject msg = push.value("msg").toObject();
        const QString attach = msg.value("msg_attach").toString();
        if (attach == "4" || attach == "5" || attach == "6")
            out << attach + " " + msg.value("ext").toString();
    }
    return out;
}

// The teacher's stream of class 501 plays here.
inline bool Playing() {
    const LiveState state = LiveControl::State();
    return std::find(state.plays.begin(), state.plays.end(), "release-501") != state.plays.end();
}

// Starts the services, writes and reads their service.ini with the live SDK's credentials added, and
// initialises the live SDK wrapper.
inline bool StartServices(ClassroomTestKit::Services& services, const QString& ini, QString* error) {
    qputenv("KV_PATTERN_CAMERA", "1");
    if (!services.start(ini, error)) return false;
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("service/LiveAppId", "12345");
        settings.setValue("service/LiveAppSign", QString(64, 'a'));
    }
    ServiceConfig::Instance().LoadFrom(ini);
    g_pZegoSDK = CZegoSDKInterface::Instance();
    if (g_pZegoSDK->InitZego()) return true;
    *error = "live sdk init failed";
    return false;
}

// The session both classroom suites run in: the services, one logged-in user, the business requests of
// streams watched, and the launcher that opens class 501.
class RoadSuite : public QObject {
protected:
    bool startSession(qint64 userId, const char* account, const QString& nick, QString* error) {
        m_work.reset(new TempWorkDir);
        if (!StartServices(m_services, m_work->file("service.ini"), error)) return false;
        if (!LogInit(LOG_DEBUG, 0, nullptr, nullptr)) {
            *error = "log init failed";
            return false;
        }
        m_business = m_services.business();
        m_log.reset(new ClassroomTestKit::BusinessLog(m_business));
        if (!ClassroomTestKit::Login(userId, account, nick)) {
            *error = "login failed";
            return false;
        }
        m_launcher.reset(new ClassHallLauncher(nullptr));
        return true;
    }
    // Before each case: only the stream requests are recorded, the live stand-in is unscripted.
    void resetRecords() {
        m_log->watch({"PushStreamUrlRequest", "ClassFunctionFlagV2Request"});
        m_log->clear();
        LiveControl::ClearScripts();
        LiveControl::ClearRecords();
    }
    ClassHallForm* open(int power) {
        m_launcher->slot_OnJoinMyClass(ClassroomTestKit::Class501(power));
        ClassHallForm* window = m_launcher->classHall();
        if (!QTest::qWaitFor([&] { return window->linkState() == 3 && window->isInChatRoom(); }, 10000))
            return nullptr;
        return window;
    }
    bool closeWindow(ClassHallForm* window) {
        QPointer<ClassHallForm> guard(window);
        window->close();
        return QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
    }

    std::unique_ptr<TempWorkDir> m_work;
    ClassroomTestKit::Services m_services;
    BusinessServer* m_business = nullptr;
    std::unique_ptr<ClassroomTestKit::BusinessLog> m_log;
    std::unique_ptr<ClassHallLauncher> m_launcher;
};

}  // namespace RoadKit
