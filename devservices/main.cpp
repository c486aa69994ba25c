// kelvora-services: local stand-ins of the outside services for a local run or an end-to-end test.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>

#include <csignal>

#include "devservice.h"
#include "devserviceshost.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kelvora-services");
    QCommandLineParser parser;
    parser.setApplicationDescription("Local stand-ins of Kelvora's outside services, on 127.0.0.1.");
    parser.addHelpOption();
    QCommandLineOption seedOption("seed", "Seed data (JSON); the built-in demo data by default.", "file");
    QCommandLineOption iniOption("write-ini", "Write a matching service.ini to this path.", "file");
    QCommandLineOption onlyOption("only", "Start only these services (comma separated).", "names");
    parser.addOptions({seedOption, iniOption, onlyOption});
    parser.process(app);

    QString error;
    QJsonObject seed = parser.isSet(seedOption) ? DevServicesHost::loadSeed(parser.value(seedOption), &error)
                                                : DevServicesHost::defaultSeed();
    QTextStream err(stderr);
    if (seed.isEmpty()) {
        err << "kelvora-services: " << (error.isEmpty() ? QString("empty seed") : error) << "\n";
        return 2;
    }
    QStringList names;
    if (parser.isSet(onlyOption)) names = parser.value(onlyOption).split(',', Qt::SkipEmptyParts);

    DevServicesHost host;
    if (!host.start(seed, names, &error)) {
        err << "kelvora-services: " << error << "\n";
        return 1;
    }
    // Credentials are never printed: only where the services listen.
    QTextStream out(stdout);
    const auto keys = host.serviceIni();
    static const QRegularExpression secret("Sign|Password|Key|Secret|Token", QRegularExpression::CaseInsensitiveOption);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        out << it.key() << "=" << (secret.match(it.key()).hasMatch() ? QString("***") : it.value()) << "\n";
    out << "ready" << Qt::endl;
    if (parser.isSet(iniOption) && !host.writeServiceIni(parser.value(iniOption))) {
        err << "kelvora-services: cannot write " << parser.value(iniOption) << "\n";
        return 1;
    }
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
