#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include "privatefile.h"

class DevService;
class QTimer;

// Runs the chosen local services on a thread of their own (the client's user-centre call blocks the
// calling thread, so the services must not share it) and tells how to reach them.
class DevServicesHost {
public:
    DevServicesHost();
    ~DevServicesHost();

    // Empty `names` starts every registered service. Returns false (with `error`) if one fails. The seed's
    // "kept" is what an earlier run kept (keepIn, its "state"): the sign-ins are opened again here, and
    // each service takes its own part.
    // "keptPorts" names the ports of the seed's "ports" that come from there: one that another program has
    // taken by the time its service listens is replaced by a free one (movedPorts), not a failed start.
    bool start(const QJsonObject& seed, const QStringList& names = {}, QString* error = nullptr);
    // The kept ports that start found taken, by their name in the seed's "ports".
    QStringList movedPorts() const { return m_movedPorts; }
    void stop();

    // From now on keeps `fixed` (the ports and keys the clients were given) in `path`, with what the
    // clients hold of the services under "state" (the sign-ins and every service's keptState), for the
    // owner alone: written at once, again before a change is answered (DevServiceKeepNow), within a second of
    // any other change and once more at stop, so that the next run on the same folder lets running clients
    // carry on. False when the first write failed.
    bool keepIn(const QString& path, const QJsonObject& fixed);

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
    // Runs `f` on the services' thread and waits for it.
    void onThread(const std::function<void()>& f);
    // On the services' thread: writes the kept file when what it would hold changed. It outlasts the
    // process's crash at once; with `sync` (the timed write), m_keptSyncer then makes it outlast the
    // machine's, so that no door waits on the disk.
    bool writeKept(bool sync = true);

    QThread m_thread;
    std::unique_ptr<QObject> m_context;  // lives on m_thread: what runs there without a service
    QJsonObject m_seed;
    std::vector<DevService*> m_services;
    QStringList m_movedPorts;
    // What keepIn keeps, services' thread only once it has started.
    QString m_keptPath;
    QJsonObject m_keptFixed;
    QMap<QString, QJsonObject> m_keptParts;  // as last written
    int m_keptFolder = -1;                   // the kept file's folder, open
    QByteArray m_keptWritten;
    QElapsedTimer m_keptAt;  // since the last write
    bool m_keptFailed = false;
    bool m_keptSynced = true;  // the last write was given to m_keptSyncer
    PrivateFileSyncer m_keptSyncer;
    QTimer* m_keepTimer = nullptr;
};
