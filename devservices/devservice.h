#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

// One local stand-in of an outside service (business server, user centre, IM service, live service).
// It lives on the host's thread, listens on 127.0.0.1 (or the seed's "listen" address) and never crashes
// on bad input.
class DevService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DevService() override = default;

    virtual QString name() const = 0;
    // Starts listening; a port of 0 in the options picks a free one. `seed` is the whole seed file.
    virtual bool start(const QJsonObject& seed, QString* error) = 0;
    // Keys of group "service" of service.ini that point the client at this service.
    virtual QMap<QString, QString> serviceIni() const = 0;
    // Once every service of the host has started, on the host's thread: a service that reads another's
    // state finds it here.
    virtual void neighboursStarted(const QList<DevService*>& services) { Q_UNUSED(services); }
    // What running clients hold of this service that a restart on the same --write-config folder must keep
    // (sign-ins, sessions, ports, secrets); empty: nothing. Asked on the host's thread about once a second
    // (DevServicesHost::keepIn), so cheap and the same while nothing changed; the next run finds it in its
    // seed (DevServiceKept) at start.
    virtual QJsonObject keptState() const { return {}; }

signals:
    // Its keys of service.ini changed after the start (a media node that came up late), on the host's thread.
    void serviceIniChanged();
};

// Where the services listen and what clients are told to reach: the seed's "listen" address
// (kelvora-services --listen, for a class across a LAN), else 127.0.0.1.
QHostAddress DevServiceListenAddress(const QJsonObject& seed);

// What the last run on the same configuration folder kept of the service `name` (its keptState), empty
// when nothing: the seed's "kept" object. It comes from a file: what does not read as expected is dropped.
QJsonObject DevServiceKept(const QJsonObject& seed, const QString& name);

// What a client is about to be told must outlive a crash of the services: on the host's thread, the host
// that keeps (DevServicesHost::keepIn) writes its kept file now when what it would hold changed. A service
// calls it after a change its clients see and before it answers; without a keeping host it does nothing.
void DevServiceKeepNow();
// The host's side of it, on its thread; null when nothing is kept.
void DevServiceSetKeeper(std::function<void()> keeper);

// Services register themselves (KV_REGISTER_DEVSERVICE) so the host and the tests find every one.
class DevServiceRegistry {
public:
    using Factory = std::function<DevService*()>;
    static bool add(const QString& name, Factory factory);
    static QStringList names();
    static DevService* create(const QString& name);
};

#define KV_REGISTER_DEVSERVICE(Name, Class) \
    static const bool kv_registered_##Class = DevServiceRegistry::add(Name, [] { return new Class; })
