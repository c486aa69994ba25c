// kelvora-services: local stand-ins of the outside services for a local run or an end-to-end test.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "connectionadmission.h"
#include "devservice.h"
#include "devserviceshost.h"
#include "liveservice.h"
#include "log.h"
#include "privatefolder.h"
#include "mediaserver.h"
#include "privatefile.h"

namespace {
const char kLogPrefix[] = "kelvora-services";
// In the log directory while the services run: where their status view is asked for, with its secret.
const char kStatusFile[] = "kelvora-services.url";
const qint64 kMaxStatusBytes = 4096;
// More than any client's settings: a larger systemSetting.ini is not read.
const qint64 kMaxSettingsBytes = 1 << 20;
// In the --write-config folder, apart from the files handed to clients: the services' own private folder
// (0700) with the kept state, the ports and keys its clients were given and what they hold of the services'
// state (sign-ins, sessions, node ports and secrets: DevServicesHost::keepIn), handed out again by the next
// run with that folder so that running clients carry on by themselves; and the lock of the run that owns it.
const char kStateFolder[] = "state";
const char kKeptFile[] = "kelvora-services.kept";
const char kLockFile[] = "kelvora-services.lock";
// Far more than a class's sign-ins, sessions and nodes take: a larger file is not read.
const qint64 kMaxKeptBytes = 4 << 20;
// A port below this one is a system service's: a kept one is not taken.
const int kFirstUserPort = 1024;

QString LogDir(const QString& given) { return given.isEmpty() ? QDir::current().filePath("Log") : given; }

// Where each service's port shows in service.ini: the port itself, or the port of a URL.
struct KeptPort {
    const char* service;
    const char* iniKey;
};
const KeptPort kKeptPorts[] = {
    {"business", "BusinessPort"}, {"usercentre", "UserCentreUrl"}, {"im", "ImPort"},
    {"nos", "ImFileUrl"},         {"live", "LiveServicePort"},     {"liveNotify", "LiveMediaNotify"}};
// The clients' keys, by the seed's group and name.
struct KeptKey {
    const char* group;
    const char* name;
    const char* iniKey;
};
const KeptKey kKeptKeys[] = {{"im", "appKey", "ImAppKey"},
                             {"im", "dbKey", "ImDbKey"},
                             {"live", "appId", "LiveAppId"},
                             {"live", "appSign", "LiveAppSign"}};

int IniPort(const QMap<QString, QString>& ini, const char* key) {
    const QString value = ini.value(key);
    return value.contains(':') ? QUrl(value).port(0) : value.toInt();
}

// Why `dir`, the folder of `option`, is not this user's own and closed to others' writes; empty when it is
// (or cannot be looked at: its use then says why). A folder others may write is one where they put links and
// FIFOs in place of what the services write and read there.
QString FolderRefusal(const QString& dir, const char* option) {
    const int folder = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    const bool looked = folder >= 0 && ::fstat(folder, &info) == 0;
    if (folder >= 0) ::close(folder);
    if (looked && info.st_uid != ::geteuid())
        return dir + " is owned by another user (uid " + QString::number(info.st_uid) +
               "): the services write there for this user alone; give a folder of your own to " + option;
    if (looked && (info.st_mode & 022))
        return dir +
               QString(" is writable by others (mode %1): close it up (chmod go-w) or give another %2 folder")
                   .arg(info.st_mode & 0777, 4, 8, QChar('0'))
                   .arg(option);
    return {};
}

// The state folder of the --write-config folder `dir`, made private and locked for this run (held until
// the process ends); -1 with `error` when it is not this user's private folder, or another run holds it.
// `trusted` is false when it was open to others: what it holds is not read.
int TakeStateFolder(const QString& dir, bool* trusted, QString* error) {
    const QString path = QDir(dir).filePath(kStateFolder);
    QString why;
    const int folder = OpenPrivateFolder(path, &why);
    if (folder < 0) {
        *error = path + " is " + why +
                 ": the services keep their state there for this user alone; remove it, or give another "
                 "--write-config folder";
        return -1;
    }
    *trusted = why.isEmpty();
    if (!*trusted)
        LogWrite(LOG_WARMING, "kelvora-services: %s %s: closed up now, and the state kept in it is not read",
                 qPrintable(path), qPrintable(why));
    const int lock = ::openat(folder, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        char pid[24] = {};
        if (lock >= 0) (void)!::pread(lock, pid, sizeof pid - 1, 0);
        *error = "another run (pid " + QString::fromLatin1(pid).trimmed() + ") uses " + dir +
                 ": stop it first, or give this one another --write-config folder";
        if (lock >= 0) ::close(lock);
        ::close(folder);
        return -1;
    }
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(lock, 0) != 0 || ::pwrite(lock, pid.constData(), size_t(pid.size()), 0) != pid.size())
        LogWrite(LOG_WARMING, "kelvora-services: cannot write its pid into %s/%s", qPrintable(path),
                 kLockFile);
    // The lock's descriptor stays open: the lock goes with this process, however it ends.
    return folder;
}

// A kept key as it can go into service.ini again.
bool KeptKeyValue(const QString& value) {
    static const QRegularExpression form("^[\\x21-\\x7e]{1,256}$");
    return form.match(value).hasMatch();
}

// The last run's ports and keys (from the state folder open as `folder`), where the seed and the command line
// leave them to chance, and its kept state for the services (the seed's "kept"). A kept port that is taken
// now, or is a system service's, is left to chance too, and named in `moved` with why.
void UseKept(int folder, const QString& path, QJsonObject& seed, QMap<QString, QString>* moved) {
    QByteArray bytes;
    QString why;
    if (!ReadPrivateFileAt(folder, kKeptFile, kMaxKeptBytes, &bytes, &why)) {
        if (why != "missing")
            LogWrite(LOG_WARMING,
                     "kelvora-services: %s is %s: not read; new ports and keys, every client signs in again",
                     qPrintable(path), qPrintable(why));
        return;
    }
    QMap<QString, QString> kept;
    const QJsonObject saved = QJsonDocument::fromJson(bytes).object();
    for (auto it = saved.begin(); it != saved.end(); ++it) kept.insert(it.key(), it.value().toString());
    if (kept.isEmpty()) {
        LogWrite(LOG_WARMING,
                 "kelvora-services: %s is unreadable; new ports and keys, every client signs in again",
                 qPrintable(path));
        return;
    }
    seed["kept"] = saved.value("state").toObject();
    QJsonObject ports = seed.value("ports").toObject();
    QJsonArray keptPorts;
    for (const KeptPort& port : kKeptPorts) {
        const int number = IniPort(kept, port.iniKey);
        if (number <= 0 || number > 65535 || ports.value(port.service).toInt(0) != 0) continue;
        QTcpServer probe;
        if (number < kFirstUserPort) {
            moved->insert(port.service, QString("is %1, a system service's port, not taken").arg(number));
        } else if (probe.listen(DevServiceListenAddress(seed), quint16(number))) {
            ports[port.service] = number;
            keptPorts.append(port.service);
        } else {
            moved->insert(port.service, "is taken by another program");
        }
    }
    seed["ports"] = ports;
    seed["keptPorts"] = keptPorts;
    for (const KeptKey& key : kKeptKeys) {
        QJsonObject group = seed.value(key.group).toObject();
        const QString value = kept.value(key.iniKey);
        if (value.isEmpty() || group.contains(key.name)) continue;
        if (!KeptKeyValue(value)) {
            LogWrite(LOG_WARMING, "kelvora-services: the kept %s is not a key: a new one", key.iniKey);
            continue;
        }
        group[key.name] = QString(key.name) == "appId" ? QJsonValue(value.toDouble()) : QJsonValue(value);
        seed[key.group] = group;
    }
}

// Keeps this run's ports and keys, and the services' state, for the next one; logs each kept port that was
// not taken again.
void Keep(DevServicesHost& host, const QString& dir, const QMap<QString, QString>& moved) {
    const QMap<QString, QString> ini = host.serviceIni();
    QJsonObject kept;
    for (const KeptPort& port : kKeptPorts)
        if (ini.contains(port.iniKey)) kept[port.iniKey] = ini.value(port.iniKey);
    for (const KeptKey& key : kKeptKeys)
        if (ini.contains(key.iniKey)) kept[key.iniKey] = ini.value(key.iniKey);
    // A failed write is logged by the host, which tries again.
    host.keepIn(QDir(dir).filePath(QString(kStateFolder) + '/' + kKeptFile), kept);
    for (const KeptPort& port : kKeptPorts) {
        if (!moved.contains(port.service)) continue;
        const QString line = QString(
                                 "the %1 port of the last run %2; it is %3 now: give the running clients the "
                                 "new %4")
                                 .arg(port.service, moved.value(port.service))
                                 .arg(IniPort(ini, port.iniKey))
                                 .arg(QDir(dir).filePath("service.ini"));
        LogWrite(LOG_WARMING, "kelvora-services: %s", qPrintable(line));
        QTextStream(stderr) << "kelvora-services: " << line << "\n";
    }
}

// Asks the running services (their status file in `logDir`) for `what`; prints the answer. The exit code.
int AskServices(const QString& logDir, const QString& what) {
    QTextStream err(stderr);
    const QString path = QDir(logDir).filePath(kStatusFile);
    QByteArray status;
    QString why;
    if (!ReadFile(path, kMaxStatusBytes, &status, &why, true)) {
        err << "kelvora-services: no services running with their log in " << logDir << " (" << path << ": "
            << why << ")\n";
        return 1;
    }
    const QUrl url(QString::fromUtf8(status.split('\n').first().trimmed()) + '/' + what);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(5000)) {
        err << "kelvora-services: the services do not answer at " << url.host() << ':' << url.port() << "\n";
        return 1;
    }
    socket.write("GET " + url.path(QUrl::FullyEncoded).toUtf8() + " HTTP/1.1\r\nHost: " + url.host().toUtf8() +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) answer += socket.readAll();
    answer += socket.readAll();
    const int bodyAt = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 ") || bodyAt < 0) {
        err << "kelvora-services: no answer from the services\n";
        return 1;
    }
    const QByteArray body = answer.mid(bodyAt + 4);
    if (!answer.startsWith("HTTP/1.1 200")) {
        err << "kelvora-services: " << QString::fromUtf8(body.trimmed()) << "\n";
        return 1;
    }
    QTextStream(stdout) << QString::fromUtf8(body);
    return 0;
}

// A client's working directory: service.ini, and Addr/Port of systemSetting.ini (other settings kept).
// Addr is numeric: the client does not resolve host names.
bool WriteClientConfig(const DevServicesHost& host, const QString& dir, QString* error) {
    const QString serviceIni = QDir(dir).filePath("service.ini");
    if (!host.writeServiceIni(serviceIni)) {
        *error = "cannot write " + serviceIni;
        return false;
    }
    const QString port = host.serviceIni().value("BusinessPort");
    if (port.isEmpty()) return true;  // the business server was not started
    // Read and written as a file of its own: a link in its place is replaced, not followed, and a FIFO
    // holds nothing up.
    const QString settings = QDir(dir).filePath("systemSetting.ini");
    QByteArray kept;
    QString why;
    if (!ReadFile(settings, kMaxSettingsBytes, &kept, &why) && why != "missing")
        LogWrite(LOG_WARMING,
                 "kelvora-services: %s is %s: replaced, the client's other settings are not kept",
                 qPrintable(settings), qPrintable(why));
    const QByteArray text = IniWith(
        kept, "systemSetting", {{"Addr", host.serviceIni().value("BusinessHost")}, {"Port", port.toInt()}});
    if (text.isEmpty() || !WritePrivateFile(settings, text)) {
        *error = "cannot write " + settings;
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char* argv[]) {
    KeepNewFilesFromOthers();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kelvora-services");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Local stand-ins of Kelvora's outside services, on 127.0.0.1 unless --listen names another address.");
    parser.addHelpOption();
    QCommandLineOption seedOption("seed", "Seed data (JSON); the built-in demo data by default.", "file");
    QCommandLineOption iniOption("write-ini", "Write a matching service.ini to this path.", "file");
    QCommandLineOption configOption("write-config",
                                    "Write DIR/service.ini and the business server's Addr and Port into "
                                    "DIR/systemSetting.ini, pointing a client in DIR at these services.",
                                    "dir");
    QCommandLineOption onlyOption("only", "Start only these services (comma separated).", "names");
    QCommandLineOption portOption(
        "port",
        "Listen on this port, e.g. business=9000 (0: a free one). Services: business, usercentre, im, nos (the IM "
        "file store), live, and liveNotify (where the media nodes report). Repeatable.",
        "service=port");
    QCommandLineOption listenOption("listen",
                                    "Listen on this address of this machine instead of 127.0.0.1, so that clients "
                                    "on other machines reach the services (a class on a LAN); the local media "
                                    "nodes listen there too. It goes into the clients' service.ini.",
                                    "address");
    QCommandLineOption logDirOption(
        "log-dir", "Write the daily log (kelvora-services-<date>.log) into this directory (default ./Log).", "dir");
    QCommandLineOption statusOption("status",
                                    "Print the running services' media nodes (state, players, relays) as JSON: "
                                    "the services with their log in ./Log or --log-dir.");
    QCommandLineOption nodeConfigOption(
        "node-config",
        "Print the complete nginx.conf of a media node of the running services (as for --status): origin, edge1, "
        "edge2, ... in the order of --media-play, with the services' --media-workers; inner: the inner origin an "
        "origin with workers relays through, on 127.0.0.1 at the port two after its RTMP port. It holds this "
        "run's notify and control secrets; the node takes the live service's control requests on the port after "
        "its RTMP port.",
        "role");
    QCommandLineOption brokenNotifyOption("media-broken-notify", "Tests: local node N reports with a wrong secret.",
                                          "N");
    brokenNotifyOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption mediaOption("media-server",
                                   "Use this existing RTMP deployment (rtmp://host:port/application) as the "
                                   "media server instead of starting nginx, configured as --node-config origin "
                                   "prints: one process unless --media-workers says otherwise.",
                                   "url");
    QCommandLineOption nodesOption("media-nodes",
                                   "Start N local media nodes: an origin that takes the publishes and N-1 "
                                   "edges that relay to the players (default 1).",
                                   "N");
    QCommandLineOption ingestOption("media-ingest",
                                    "An existing deployment's ingest node (rtmp://host:port/application); "
                                    "with --media-play, its play nodes. Relaying nodes need the relay "
                                    "credential in the seed (live.relayCredential) or KELVORA_RELAY_CREDENTIAL.",
                                    "url");
    QCommandLineOption playOption("media-play", "A play node of the deployment named by --media-ingest. Repeatable.",
                                  "url");
    QCommandLineOption connectionsOption(
        "media-connections", "Connections each local media node's process holds (default 8192).", "N");
    QCommandLineOption workersOption(
        "media-workers",
        "Worker processes of each media node, local or as --node-config prints it (default: the machine's cores, "
        "up to 4).",
        "N");
    QCommandLineOption ceilingOption(
        "caller-ceiling",
        "Connections one caller (a local user, or a remote address) may hold at "
        "each door (default 256): more for a bench, or a class whose members all "
        "share one address.",
        "N");
    QCommandLineOption nginxOption(
        "nginx",
        "The nginx program to run as the media server (default " + MediaServer::defaultNginx() + ").",
        "file");
    parser.addOptions({seedOption, iniOption, configOption, onlyOption, portOption, mediaOption, nodesOption,
                       ingestOption, playOption, connectionsOption, workersOption, ceilingOption, nginxOption,
                       listenOption, logDirOption, statusOption, nodeConfigOption, brokenNotifyOption});
    parser.process(app);
    const QString logDir = LogDir(parser.value(logDirOption));
    if (parser.isSet(statusOption)) return AskServices(logDir, "status");
    if (parser.isSet(nodeConfigOption)) return AskServices(logDir, "node-config/" + parser.value(nodeConfigOption));

    QString error;
    QJsonObject seed = parser.isSet(seedOption) ? DevServicesHost::loadSeed(parser.value(seedOption), &error)
                                                : DevServicesHost::defaultSeed();
    QTextStream err(stderr);
    if (seed.isEmpty()) {
        err << "kelvora-services: " << (error.isEmpty() ? QString("empty seed") : error) << "\n";
        return 2;
    }
    QJsonObject ports = seed.value("ports").toObject();
    for (const QString& spec : parser.values(portOption)) {
        const QStringList parts = spec.split('=');
        bool ok = parts.size() == 2;
        const int port = ok ? parts[1].toInt(&ok) : 0;
        if (!ok || port < 0 || port > 65535) {
            err << "kelvora-services: bad --port " << spec << " (want service=port)\n";
            return 2;
        }
        QStringList services;
        for (const KeptPort& known : kKeptPorts) services << known.service;
        if (!services.contains(parts[0])) {
            err << "kelvora-services: --port names no service: " << parts[0]
                << " (the services: " << services.join(", ") << ")\n";
            return 2;
        }
        ports[parts[0]] = port;
    }
    seed["ports"] = ports;
    if (parser.isSet(listenOption)) {
        const QHostAddress address(parser.value(listenOption));
        // It is written into the clients' service.ini: one address they can reach, not "any".
        if (address.isNull() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
            err << "kelvora-services: --listen wants a numeric address of this machine that the clients reach, "
                   "not "
                << parser.value(listenOption) << "\n";
            return 2;
        }
        seed["listen"] = address.toString();
    }
    QJsonObject live = seed.value("live").toObject();
    if (parser.isSet(mediaOption)) live["mediaServer"] = parser.value(mediaOption);
    auto inRange = [&](const QCommandLineOption& option, int low, int high, int* value) {
        bool ok = false;
        *value = parser.value(option).toInt(&ok);
        if (!ok || *value < low || *value > high) {
            err << "kelvora-services: --" << option.names().first() << " wants a number from " << low << " to "
                << high << "\n";
            return false;
        }
        return true;
    };
    auto number = [&](const QCommandLineOption& option, int low, int high, const char* key) {
        int value = 0;
        if (!inRange(option, low, high, &value)) return false;
        live[key] = value;
        return true;
    };
    if (parser.isSet(ceilingOption)) {
        int ceiling = 0;
        if (!inRange(ceilingOption, 2, ConnectionAdmission::kMaxPerDoor, &ceiling)) return 2;
        ConnectionAdmission::setCallerCeiling(ceiling);
    }
    if (parser.isSet(nodesOption) && !number(nodesOption, 1, 64, "mediaNodes")) return 2;
    if (parser.isSet(connectionsOption) && !number(connectionsOption, 256, 1 << 20, "nodeConnections")) return 2;
    if (parser.isSet(workersOption) && !number(workersOption, 1, 64, "mediaWorkers")) return 2;
    if (parser.isSet(ingestOption)) {
        live["mediaNodes"] = QJsonObject{{"ingest", parser.value(ingestOption)},
                                         {"play", QJsonArray::fromStringList(parser.values(playOption))}};
    } else if (parser.isSet(playOption)) {
        err << "kelvora-services: --media-play needs --media-ingest\n";
        return 2;
    }
    if (parser.isSet(nginxOption)) live["nginx"] = parser.value(nginxOption);
    if (parser.isSet(brokenNotifyOption)) live["brokenNotify"] = QJsonArray{parser.value(brokenNotifyOption).toInt()};
    seed["live"] = live;
    QStringList names;
    if (parser.isSet(onlyOption)) names = parser.value(onlyOption).split(',', Qt::SkipEmptyParts);

    const bool logDirMade = MakePrivateFolder(logDir);
    // Its log is appended to, not written aside: only the folder keeps others' links and FIFOs out of it.
    const QString refused = FolderRefusal(logDir, "--log-dir");
    if (!refused.isEmpty()) {
        err << "kelvora-services: " << refused << "\n";
        return 1;
    }
    if (!logDirMade || !LogInit(0, 0, QFile::encodeName(logDir).constData(), kLogPrefix)) {
        err << "kelvora-services: cannot write its log into " << logDir << "\n";
        return 1;
    }
    LogWrite(LOG_NOTE, "kelvora-services starts (pid %lld)", QCoreApplication::applicationPid());

    QMap<QString, QString> moved;
    if (parser.isSet(configOption)) {
        const QString dir = parser.value(configOption);
        bool trusted = false;
        error = MakePrivateFolder(dir) ? FolderRefusal(dir, "--write-config") : "cannot create " + dir;
        const int folder = error.isEmpty() ? TakeStateFolder(dir, &trusted, &error) : -1;
        if (folder < 0) {
            LogWrite(LOG_ERROR, "kelvora-services: %s", qPrintable(error));
            LogFlush();
            err << "kelvora-services: " << error << "\n";
            return 1;
        }
        // An older version kept its state beside service.ini, which is handed to students.
        if (::unlink(QFile::encodeName(QDir(dir).filePath(kKeptFile)).constData()) == 0)
            LogWrite(LOG_WARMING, "kelvora-services: %s removed: the state is kept in %s now",
                     qPrintable(QDir(dir).filePath(kKeptFile)), qPrintable(QDir(dir).filePath(kStateFolder)));
        if (trusted)
            UseKept(folder, QDir(dir).filePath(QString(kStateFolder) + '/' + kKeptFile), seed, &moved);
        ::close(folder);
    }
    DevServicesHost host;
    if (!host.start(seed, names, &error)) {
        LogWrite(LOG_ERROR, "kelvora-services: %s", error.toUtf8().constData());
        LogFlush();
        err << "kelvora-services: " << error << "\n";
        return 1;
    }
    for (const QString& port : host.movedPorts())
        moved.insert(port, "was taken by another program while the services started");
    if (parser.isSet(configOption) && !WriteClientConfig(host, parser.value(configOption), &error)) {
        err << "kelvora-services: " << error << "\n";
        return 1;
    }
    if (parser.isSet(configOption)) {
        Keep(host, parser.value(configOption), moved);
        // A media node that comes up late goes into the clients' service.ini then (on the host's thread).
        if (DevService* live = host.service("live")) {
            const QString dir = parser.value(configOption);
            QObject::connect(live, &DevService::serviceIniChanged, live, [&host, dir] {
                QString why;
                if (WriteClientConfig(host, dir, &why))
                    LogWrite(LOG_NOTE, "kelvora-services: %s/service.ini written again: the media node is up",
                             qPrintable(dir));
                else
                    LogWrite(LOG_ERROR, "kelvora-services: %s", qPrintable(why));
            });
        }
    }
    if (parser.isSet(iniOption) && !host.writeServiceIni(parser.value(iniOption))) {
        err << "kelvora-services: cannot write " << parser.value(iniOption) << "\n";
        return 1;
    }
    // Credentials are never printed: only where the services listen.
    QTextStream out(stdout);
    const auto keys = host.serviceIni();
    static const QRegularExpression secret("Sign|Password|Key|Secret|Token",
                                           QRegularExpression::CaseInsensitiveOption);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        out << it.key() << "=" << (secret.match(it.key()).hasMatch() ? QString("***") : it.value()) << "\n";
    QString statusUrl, nodesStarting;
    if (auto* live = qobject_cast<LiveService*>(host.service("live")))
        QMetaObject::invokeMethod(
            live,
            [&] {
                statusUrl = live->statusUrl();
                nodesStarting = live->mediaNodesStarting();
            },
            Qt::BlockingQueuedConnection);
    const QString statusFile = QDir(logDir).filePath(kStatusFile);
    if (!statusUrl.isEmpty() && !WritePrivateFile(statusFile, statusUrl.toUtf8() + '\n'))
        LogWrite(LOG_ERROR, "kelvora-services: cannot write %s: no status view", qPrintable(statusFile));
    // Not whole without a media node: said so while the nodes' start is tried again.
    if (nodesStarting.isEmpty())
        LogWrite(LOG_NOTE, "kelvora-services ready");
    else
        LogWrite(LOG_WARMING,
                 "kelvora-services ready without a media node yet (%s): classes have no pictures or sound until "
                 "one serves",
                 qPrintable(nodesStarting));
    out << "ready" << Qt::endl;
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    const int code = app.exec();
    host.stop();
    // Another run may have taken the folder since: its file stays.
    QByteArray written;
    QString why;
    if (!statusUrl.isEmpty() && ReadFile(statusFile, kMaxStatusBytes, &written, &why, true) &&
        written.trimmed() == statusUrl.toUtf8())
        QFile::remove(statusFile);
    LogWrite(LOG_NOTE, "kelvora-services ends");
    LogFlush();
    return code;
}
