#include "devserviceshost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <QSettings>

#include "devservice.h"
#include "threadstart.h"

DevServicesHost::DevServicesHost() { m_thread.setObjectName("devservices"); }

DevServicesHost::~DevServicesHost() { stop(); }

bool DevServicesHost::start(const QJsonObject& seed, const QStringList& names, QString* error) {
    if (!m_thread.isRunning()) StartQThread(&m_thread);
    m_seed = seed;
    QStringList wanted = names.isEmpty() ? DevServiceRegistry::names() : names;
    for (const QString& name : wanted) {
        DevService* service = DevServiceRegistry::create(name);
        if (!service) {
            if (error) *error = "unknown service " + name;
            return false;
        }
        service->moveToThread(&m_thread);
        bool ok = false;
        QString why;
        QMetaObject::invokeMethod(
            service, [&] { ok = service->start(seed, &why); }, Qt::BlockingQueuedConnection);
        m_services.push_back(service);
        if (!ok) {
            if (error) *error = name + ": " + why;
            return false;
        }
    }
    const QList<DevService*> all(m_services.begin(), m_services.end());
    for (DevService* service : m_services)
        QMetaObject::invokeMethod(
            service, [service, all] { service->neighboursStarted(all); }, Qt::BlockingQueuedConnection);
    return true;
}

void DevServicesHost::stop() {
    // Waits for each service to go: the live service's media server must be stopped when this returns.
    const bool wait = m_thread.isRunning() && QThread::currentThread() != &m_thread;
    for (DevService* service : m_services)
        QMetaObject::invokeMethod(
            service, [service] { delete service; }, wait ? Qt::BlockingQueuedConnection : Qt::AutoConnection);
    m_services.clear();
    m_thread.quit();
    m_thread.wait();
}

QMap<QString, QString> DevServicesHost::serviceIni() const {
    // Client settings that belong to no service (the remembered-account database password) come from the
    // seed.
    QMap<QString, QString> all;
    const QJsonObject client = m_seed.value("clientConfig").toObject();
    for (auto it = client.begin(); it != client.end(); ++it) all.insert(it.key(), it.value().toString());
    for (DevService* service : m_services) {
        const auto keys = service->serviceIni();
        for (auto it = keys.begin(); it != keys.end(); ++it) all.insert(it.key(), it.value());
    }
    return all;
}

bool DevServicesHost::writeServiceIni(const QString& path) const {
    // It holds the app sign and the IM keys: for the owner alone, made so before anything is in it. The
    // settings writer keeps the mode of the file it replaces.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool owned = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!owned) return false;
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.beginGroup("service");
    const auto keys = serviceIni();
    for (auto it = keys.begin(); it != keys.end(); ++it) ini.setValue(it.key(), it.value());
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError && ::chmod(name.constData(), 0600) == 0;
}

DevService* DevServicesHost::service(const QString& name) const {
    for (DevService* service : m_services)
        if (service->name() == name) return service;
    return nullptr;
}

QJsonObject DevServicesHost::loadSeed(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = "cannot read " + path;
        return {};
    }
    QJsonParseError parse;
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    if (!doc.isObject()) {
        if (error) *error = path + ": " + parse.errorString();
        return {};
    }
    return doc.object();
}

QJsonObject DevServicesHost::defaultSeed() { return loadSeed(":/devservices/seed.json"); }
