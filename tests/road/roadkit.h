#pragma once

// What the road's classroom suites share: the services on their own thread with the live SDK's credentials
// (no live service: the stand-in simulates success unless told to fail), and small look-ups.
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <algorithm>

#include "classroomtestkit.h"
#include "czegosdkinterface.h"
#include "livecontrol.h"
#include "serviceconfig.h"

namespace RoadKit {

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

// The session both road suites run in: the classroom session with the live SDK ready, the business
// requests of streams watched.
class RoadSuite : public ClassroomTestKit::ClassroomSuite {
protected:
    bool startServices(const QString& iniPath, QString* error) override {
        return StartServices(m_services, iniPath, error);
    }
    // Before each case: only the stream requests are recorded, the live stand-in is unscripted.
    void resetRecords() {
        m_log->watch({"PushStreamUrlRequest", "ClassFunctionFlagV2Request"});
        m_log->clear();
        LiveControl::ClearScripts();
        LiveControl::ClearRecords();
    }
    ClassHallForm* open(int power) { return enter(ClassroomTestKit::Class501(power)); }
};

}  // namespace RoadKit
