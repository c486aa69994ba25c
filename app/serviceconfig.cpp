/*
 * Keeps the [service] group of an ini file as strings in a mutex-guarded hash, one instance per
 * process, which reads service.ini when first used.
 */
#include "serviceconfig.h"

#include <QHash>
#include <QMutex>
#include <QSettings>

struct ServiceConfig::Data {
    mutable QMutex mutex;
    QHash<QString, QString> values;
};

ServiceConfig::ServiceConfig() : d(new Data) { LoadFrom("service.ini"); }

ServiceConfig& ServiceConfig::Instance() {
    static ServiceConfig* instance = new ServiceConfig;
    return *instance;
}

// The file is read before the lock is taken, so readers wait only for the assignment. Keys missing
// from the new file disappear.
void ServiceConfig::LoadFrom(const QString& path) {
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.beginGroup("service");
    QHash<QString, QString> values;
    for (const QString& key : ini.childKeys()) values.insert(key, ini.value(key).toString());
    QMutexLocker lock(&d->mutex);
    d->values = values;
}

QString ServiceConfig::Value(const char* key) const {
    QMutexLocker lock(&d->mutex);
    return d->values.value(QString::fromUtf8(key));
}

// A missing key reads as empty text, which toInt rejects, so it gives the fallback just as "abc"
// does.
int ServiceConfig::IntValue(const char* key, int fallback) const {
    bool ok = false;
    int value = Value(key).toInt(&ok);
    return ok ? value : fallback;
}
