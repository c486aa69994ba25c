// kelvora-services: local stand-ins of the outside services for a local run or an end-to-end test.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>

#include <csignal>

#include "devservice.h"
#include "devserviceshost.h"
#include "mediaserver.h"

namespace {
// A client's working directory: service.ini, and Addr/Port of systemSetting.ini (other settings kept).
// Addr is numeric: the client does not resolve host names.
bool WriteClientConfig(const DevServicesHost& host, const QString& dir, QString* error) {
    if (!QDir().mkpath(dir)) {
        *error = "cannot create " + dir;
        return false;
    }
    const QString serviceIni = QDir(dir).filePath("service.ini");
    if (!host.writeServiceIni(serviceIni)) {
        *error = "cannot write " + serviceIni;
        return false;
    }
    const QString port = host.serviceIni().value("BusinessPort");
    if (port.isEmpty()) return true;  // the business server was not started
    QSettings settings(QDir(dir).filePath("systemSetting.ini"), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup("systemSetting");
    settings.setValue("Addr", "127.0.0.1");
    settings.setValue("Port", port.toInt());
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        *error = "cannot write " + settings.fileName();
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kelvora-services");
    QCommandLineParser parser;
    parser.setApplicationDescription("Local stand-ins of Kelvora's outside services, on 127.0.0.1.");
    parser.addHelpOption();
    QCommandLineOption seedOption("seed", "Seed data (JSON); the built-in demo data by default.", "file");
    QCommandLineOption iniOption("write-ini", "Write a matching service.ini to this path.", "file");
    QCommandLineOption configOption("write-config",
                                    "Write DIR/service.ini and the business server's Addr and Port into "
                                    "DIR/systemSetting.ini, pointing a client in DIR at these services.",
                                    "dir");
    QCommandLineOption onlyOption("only", "Start only these services (comma separated).", "names");
    QCommandLineOption portOption(
        "port", "Listen on this port, e.g. business=9000 (0: a free one). Repeatable.", "service=port");
    QCommandLineOption mediaOption("media-server",
                                   "Use this existing RTMP deployment (rtmp://host:port/application) as the "
                                   "media server instead of starting nginx; its on_publish and on_play go to "
                                   "LiveMediaNotify.",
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
        "media-workers", "Worker processes of each local media node (default: the machine's cores, up to 4).",
        "N");
    QCommandLineOption nginxOption(
        "nginx",
        "The nginx program to run as the media server (default " + MediaServer::defaultNginx() + ").",
        "file");
    parser.addOptions(
        {seedOption, iniOption, configOption, onlyOption, portOption, mediaOption, nodesOption, ingestOption,
         playOption, connectionsOption, workersOption, nginxOption});
    parser.process(app);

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
        ports[parts[0]] = port;
    }
    seed["ports"] = ports;
    QJsonObject live = seed.value("live").toObject();
    if (parser.isSet(mediaOption)) live["mediaServer"] = parser.value(mediaOption);
    auto number = [&](const QCommandLineOption& option, int low, int high, const char* key) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < low || value > high) {
            err << "kelvora-services: --" << option.names().first() << " wants a number from " << low << " to "
                << high << "\n";
            return false;
        }
        live[key] = value;
        return true;
    };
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
    seed["live"] = live;
    QStringList names;
    if (parser.isSet(onlyOption)) names = parser.value(onlyOption).split(',', Qt::SkipEmptyParts);

    DevServicesHost host;
    if (!host.start(seed, names, &error)) {
        err << "kelvora-services: " << error << "\n";
        return 1;
    }
    if (parser.isSet(configOption) && !WriteClientConfig(host, parser.value(configOption), &error)) {
        err << "kelvora-services: " << error << "\n";
        return 1;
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
    out << "ready" << Qt::endl;
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
