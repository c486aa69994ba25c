#pragma once

// What the road's scripted-client suites share: kelvora-services in a process of its own with a work folder,
// and scripted clients each in a working directory of its own there. KV_SCRIPTED_CLIENT and KV_SERVICES
// name the programs.
#include <QDir>
#include <QObject>
#include <QTest>

#include <memory>

#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace RoadClients {

class Client : public ScriptedClientProcess {
public:
    Client(const QString& name, const QString& dir) : ScriptedClientProcess(KV_SCRIPTED_CLIENT, name, dir) {}
};

class Suite : public QObject {
protected:
    bool startServices() {
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        return m_services.start(KV_SERVICES, m_work->file("services")) &&
               QFile::exists(m_work->file("services/service.ini"));
    }
    void stopServices() { m_services.stop(); }
    // A client's working directory with the services' service.ini and systemSetting.ini.
    QString clientDir(const QString& name) { return m_services.clientDir(m_work->file(name)); }

    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;
};

}  // namespace RoadClients
