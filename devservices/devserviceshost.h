#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <vector>

class DevService;

// Runs the chosen local services on a thread of their own (the client's user-centre call blocks the
// calling thread, so the services must not share it) and tells how to reach them.
class DevServicesHost {
public:
    DevServicesHost();
    ~DevServicesHost();

    // Empty `names` starts every registered service. Returns false (with `error`) if one fails.
    bool start(const QJsonObject& seed, const QStringList& names = {}, QString* error = nullptr);
    void stop();

    // All services' service.ini keys; writeServiceIni writes them as group "service".
    QMap<QString, QString> serviceIni() const;
    bool writeServiceIni(const QString& path) const;

    // The service of that name, to be used only through queued calls on its thread.
    DevService* service(const QString& name) const;
    QThread* thread() { return &m_thread; }

    static QJsonObject loadSeed(const QString& path, QString* error = nullptr);
    // The seed compiled into the services (devservices/seed.json).
    static QJsonObject defaultSeed();

private:
    QThread m_thread;
    QJsonObject m_seed;
    std::vector<DevService*> m_services;
};
