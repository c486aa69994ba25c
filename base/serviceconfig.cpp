/*
 * Keeps the service settings in one hash behind one mutex. Read parses the file into a local hash
 * and puts it in place under the lock, so Value sees the old set or the new one, never a mix.
 * LoadFrom and Reload both go through Read, and ReadLiveCredentials builds on Value.
 */
#include "serviceconfig.h"

#include <cstring>

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QTextStream>

#include "log.h"

struct ServiceConfig::Data {
    mutable QMutex mutex;
    QHash<QString, QString> values;
    QString path;
};

namespace {
// The text after "key=" in the group, as written. The settings reader turns a value with unquoted commas
// into a list; a URL or key with a comma must keep it.
QString RawValue(const QString& path, const QString& group, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            inGroup = line == '[' + group + ']';
        } else if (inGroup) {
            // Only the first = splits the line, so Key=a=1,b gives a=1,b; a line that starts with
            // = has no key.
            const int eq = line.indexOf('=');
            if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
        }
    }
    return QString();
}
}  // namespace

ServiceConfig::ServiceConfig() : d(new Data) { LoadFrom("service.ini"); }

ServiceConfig& ServiceConfig::Instance() {
    // Not deleted, so it can still be used while the program exits.
    static ServiceConfig* instance = new ServiceConfig;
    return *instance;
}

void ServiceConfig::LoadFrom(const QString& path) { Read(path, false); }

bool ServiceConfig::Read(const QString& path, bool keepWhenEmpty) {
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.beginGroup("service");
    QHash<QString, QString> values;
    for (const QString& key : ini.childKeys()) {
        const QVariant value = ini.value(key);
        values.insert(
            key, value.type() == QVariant::StringList ? RawValue(path, "service", key) : value.toString());
    }
    // A missing file also gets here with no keys. LoadFrom passes false and so empties the set,
    // yet the path is recorded for a later Reload.
    if (keepWhenEmpty && values.isEmpty()) return false;
    QMutexLocker lock(&d->mutex);
    d->values = values;
    d->path = path;
    return true;
}

void ServiceConfig::Reload() {
    QString path;
    {
        // The lock is released before Read, which takes the same non-recursive mutex and would
        // otherwise wait forever.
        QMutexLocker lock(&d->mutex);
        path = d->path;
    }
    // A file gone or unreadable keeps what was read: a missing value would make every feature refuse.
    if (!Read(path, true))
        LogWrite(LOG_WARMING, "%s not read again: it is missing or unreadable", qPrintable(path));
}

void ServiceConfig::Set(const char* key, const QString& value) {
    QMutexLocker lock(&d->mutex);
    if (value.isEmpty())
        d->values.remove(QString::fromUtf8(key));
    else
        d->values.insert(QString::fromUtf8(key), value);
}

QString ServiceConfig::Value(const char* key) const {
    QMutexLocker lock(&d->mutex);
    return d->values.value(QString::fromUtf8(key));
}

int ServiceConfig::IntValue(const char* key, int fallback) const {
    bool ok = false;
    int value = Value(key).toInt(&ok);
    return ok ? value : fallback;
}

bool ReadLiveCredentials(uint32_t* appId, std::array<unsigned char, 32>* appSign) {
    ServiceConfig& config = ServiceConfig::Instance();
    bool ok = false;
    const unsigned long id = config.Value("LiveAppId").toULong(&ok);
    const QByteArray signHex = config.Value("LiveAppSign").toLatin1();
    const QByteArray sign = QByteArray::fromHex(signHex);
    // fromHex skips characters that are not hex digits: 32 pairs parted by spaces decode to 32
    // bytes but are 95 characters long, so both lengths are checked. The range check comes before
    // the cast, which would turn 4294967296 into 0. On false the outputs are untouched.
    if (!ok || id == 0 || id > 0xffffffffUL || signHex.size() != 64 || sign.size() != 32) return false;
    *appId = static_cast<uint32_t>(id);
    std::memcpy(appSign->data(), sign.constData(), 32);
    return true;
}
