#include "devserviceshost.h"

#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

#include "connectionadmission.h"
#include "devservice.h"
#include "log.h"
#include "privatefile.h"
#include "privatefolder.h"
#include "signins.h"
#include "threadstart.h"

namespace {
// How often the kept state is looked at for a change that was not kept before its answer.
const int kKeepMs = 1000;
// The kept file says when it was last written (its "keptAt", in wall-clock time): at least this often while
// the services run, so that the next run knows how long its clients have been without them.
const qint64 kStampMs = 30 * 1000;
// Wall clocks of one machine that disagree this much are set differently, not slow.
const qint64 kClockSlackMs = 60 * 1000;

// Of the ports service `name` listens on, those that the seed took from the kept state ("keptPorts").
QStringList KeptPortsOf(const QString& name, const QJsonObject& seed) {
    // The IM service holds its file store's too, the live service the port the media nodes report to.
    const QStringList ports = name == "im"     ? QStringList{"im", "nos"}
                              : name == "live" ? QStringList{"live", "liveNotify"}
                                               : QStringList{name};
    QStringList kept;
    for (const QJsonValue& port : seed.value("keptPorts").toArray())
        if (ports.contains(port.toString())) kept << port.toString();
    return kept;
}

// The kept sign-ins a restart opens again: of the seed's accounts alone, each by the id and name it has
// there, and only when the last run kept them recently enough; the others are dropped, in one line.
QJsonObject KeptSignIns(const QJsonObject& seed) {
    const QJsonObject kept = seed.value("kept").toObject();
    const QJsonObject signIns = kept.value("signIns").toObject();
    if (signIns.isEmpty()) return {};
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - kept.value("keptAt").toVariant().toLongLong();
    if (age < -kClockSlackMs || age > SignIns::kKeptForMs + kStampMs) {
        LogWrite(LOG_WARMING, "kelvora-services: the kept sign-ins are %s: every client signs in again",
                 age < 0 ? "from the future" : qPrintable(QString("%1 s old").arg(age / 1000)));
        return {};
    }
    QHash<QString, QString> accounts;
    for (const QJsonValue& value : seed.value("accounts").toArray())
        accounts.insert(QString::number(value["userId"].toVariant().toLongLong()),
                        value["account"].toString());
    QJsonObject known;
    for (auto it = signIns.begin(); it != signIns.end() && known.size() < SignIns::kMaxKept; ++it) {
        const QString account = it.value()["account"].toString();
        if (!account.isEmpty() && accounts.value(it.key()) == account) known.insert(it.key(), it.value());
    }
    if (known.size() < signIns.size())
        LogWrite(LOG_WARMING, "kelvora-services: %d kept sign-ins of no such account (or beyond %d) dropped",
                 int(signIns.size() - known.size()), SignIns::kMaxKept);
    return known;
}
}  // namespace

DevServicesHost::DevServicesHost() : m_context(std::make_unique<QObject>()) {
    m_thread.setObjectName("devservices");
    m_context->moveToThread(&m_thread);
}

DevServicesHost::~DevServicesHost() { stop(); }

void DevServicesHost::onThread(const std::function<void()>& f) {
    if (QThread::currentThread() == &m_thread)
        f();
    else
        QMetaObject::invokeMethod(m_context.get(), f, Qt::BlockingQueuedConnection);
}

bool DevServicesHost::start(const QJsonObject& seed, const QStringList& names, QString* error) {
    if (!m_thread.isRunning()) StartQThread(&m_thread);
    // The doors' caps follow the open-file limit: as many files as this user may have, not the usual
    // 1,024 of a shell's soft limit.
    ConnectionAdmission::raiseOpenFileLimit();
    m_seed = seed;
    const QStringList wanted = names.isEmpty() ? DevServiceRegistry::names() : names;
    bool started = false;
    QString why;
    // In one go on the services' thread: no request is read before every service has started and met its
    // neighbours (a live login read between two starts was refused for want of the business server).
    onThread([&] {
        // Before any service: their sessions of the last run are kept only where the sign-in is.
        SignIns::onThisThread().restore(KeptSignIns(seed));
        QJsonObject given = seed;
        for (const QString& name : wanted) {
            DevService* service = DevServiceRegistry::create(name);
            if (!service) {
                why = "unknown service " + name;
                return;
            }
            // A kept port that another program took since it was found free is left to chance, as one taken
            // before: the service starts again on a free one.
            while (!service->start(given, &why)) {
                const QStringList taken = KeptPortsOf(name, given);
                if (taken.isEmpty()) {
                    m_services.push_back(service);
                    why = name + ": " + why;
                    return;
                }
                LogWrite(LOG_WARMING, "kelvora-services: %s (%s): %s given a free port", qPrintable(name),
                         qPrintable(why), qPrintable(taken.join(", ")));
                delete service;
                service = DevServiceRegistry::create(name);
                QJsonObject ports = given.value("ports").toObject();
                QStringList kept = given.value("keptPorts").toVariant().toStringList();
                for (const QString& port : taken) {
                    ports[port] = 0;
                    kept.removeAll(port);
                    m_movedPorts << port;
                }
                given["ports"] = ports;
                given["keptPorts"] = QJsonArray::fromStringList(kept);
            }
            m_services.push_back(service);
        }
        const QList<DevService*> all(m_services.begin(), m_services.end());
        for (DevService* service : m_services) service->neighboursStarted(all);
        started = true;
    });
    if (started) return true;
    if (error) *error = why;
    return false;
}

bool DevServicesHost::keepIn(const QString& path, const QJsonObject& fixed) {
    bool written = false;
    onThread([&] {
        if (m_keptFolder >= 0) ::close(m_keptFolder);
        // Opened once: written through this descriptor, whatever the folder's path leads to later.
        QString why;
        m_keptFolder = OpenPrivateFolder(QFileInfo(path).absolutePath(), &why);
        if (m_keptFolder >= 0 && !why.isEmpty())
            LogWrite(LOG_WARMING, "kelvora-services: %s %s: closed up now",
                     qPrintable(QFileInfo(path).absolutePath()), qPrintable(why));
        if (m_keptFolder < 0)
            LogWrite(LOG_ERROR, "kelvora-services: %s is %s: nothing is kept for the next run",
                     qPrintable(QFileInfo(path).absolutePath()), qPrintable(why));
        m_keptPath = path;
        m_keptFixed = fixed;
        m_keptWritten.clear();
        m_keptParts.clear();
        written = writeKept();
        DevServiceSetKeeper([this] { writeKept(false); });
        if (m_keepTimer) return;
        m_keepTimer = new QTimer(m_context.get());
        QObject::connect(m_keepTimer, &QTimer::timeout, m_context.get(), [this] { writeKept(); });
        m_keepTimer->start(kKeepMs);
    });
    return written;
}

bool DevServicesHost::writeKept(bool sync) {
    QMap<QString, QJsonObject> parts{{"signIns", SignIns::onThisThread().kept()}};
    for (DevService* service : m_services) {
        const QJsonObject part = service->keptState();
        if (!part.isEmpty()) parts[service->name()] = part;
    }
    // Most seconds nothing changed: a part kept as it was is the very object compared, so a thousand sign-ins
    // cost nothing until one of them changes.
    if (!m_keptWritten.isEmpty() && parts == m_keptParts && m_keptAt.isValid() && !m_keptAt.hasExpired(kStampMs)) {
        if (sync && !m_keptSynced) m_keptSyncer.sync(m_keptFolder, QFileInfo(m_keptPath).fileName());
        m_keptSynced = m_keptSynced || sync;
        return true;
    }
    QJsonObject state;
    for (auto it = parts.constBegin(); it != parts.constEnd(); ++it) state[it.key()] = it.value();
    state["keptAt"] = QString::number(QDateTime::currentMSecsSinceEpoch());
    QJsonObject all = m_keptFixed;
    all["state"] = state;
    const QByteArray content = QJsonDocument(all).toJson(QJsonDocument::Compact);
    if (m_keptFolder < 0 ||
        !WritePrivateFileAt(m_keptFolder, QFileInfo(m_keptPath).fileName(), content, false)) {
        // Once until it works again: it is tried every second.
        if (!m_keptFailed)
            LogWrite(
                LOG_ERROR,
                "kelvora-services: cannot write %s: a restart on this folder gives the clients new ports "
                "and keys and signs every client out",
                qPrintable(m_keptPath));
        m_keptFailed = true;
        return false;
    }
    m_keptFailed = false;
    if (sync) m_keptSyncer.sync(m_keptFolder, QFileInfo(m_keptPath).fileName());
    m_keptSynced = sync;
    m_keptParts = parts;
    m_keptWritten = content;
    m_keptAt.start();
    return true;
}

void DevServicesHost::stop() {
    // What the clients hold now, for the next run; then the services go.
    if (m_keepTimer && m_thread.isRunning())
        onThread([this] {
            writeKept();
            DevServiceSetKeeper(nullptr);
            delete m_keepTimer;
            m_keepTimer = nullptr;
            ::close(m_keptFolder);
            m_keptFolder = -1;
        });
    // Waits for each service to go: the live service's media server must be stopped when this returns. They
    // go in the reverse order of their start: the live service, which asks the business server who may stay,
    // goes first, so that stopping withdraws no login its client would keep for a rejoin.
    const bool wait = m_thread.isRunning() && QThread::currentThread() != &m_thread;
    std::reverse(m_services.begin(), m_services.end());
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
    // It holds the app sign and the IM keys: written as a private file.
    QVariantMap values;
    const auto keys = serviceIni();
    for (auto it = keys.begin(); it != keys.end(); ++it) values.insert(it.key(), it.value());
    const QByteArray text = IniWith({}, "service", values);
    return !text.isEmpty() && WritePrivateFile(path, text);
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
