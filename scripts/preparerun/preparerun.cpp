// Readies the working directory of a local run, as a user who logged in once with "remember password"
// and "log in automatically" would have left it, so the client starts straight into the main window:
//   kv-prepare-run --seed devservices/seed.json --account student DIR
// DIR must hold the service.ini of the running local services (kelvora-services --write-config DIR).
// The account is remembered through the client's own store, with its password sealed as the client seals it.
//
// With --screenshot FILE it instead saves the windows shown on $DISPLAY: the run's own Xvfb shows only the
// client's, and the screen around them is black.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

#include "namepasswordinformation.h"
#include "serviceconfig.h"
#include "systeminformation.h"
#include "windowlist.h"

namespace {

int fail(const QString& text) {
    QTextStream(stderr) << "kv-prepare-run: " << text << "\n";
    return 1;
}

int screenshot(const QString& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return fail("no screen");
    QRect shown;
    if (const auto windows = kvos::WindowList::create(); windows->isOpen())
        for (const kvos::WindowEntry& window : windows->visibleWindows()) shown |= window.geometry;
    shown &= screen->geometry();
    if (shown.isEmpty()) shown = screen->geometry();
    const QPixmap shot = screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
    if (shot.isNull() || !shot.save(file, "PNG")) return fail("cannot save the screenshot to " + file);
    QTextStream(stdout) << "screenshot: " << QFileInfo(file).absoluteFilePath() << "\n";
    return 0;
}

// The seed's password of that account; empty when the account is not there.
QString seedPassword(const QString& seedFile, const QString& account, QString* error) {
    QFile file(seedFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + seedFile;
        return QString();
    }
    QJsonParseError parse;
    const QJsonDocument seed = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!seed.isObject()) {
        *error = seedFile + ": " + parse.errorString();
        return QString();
    }
    for (const QJsonValue& value : seed.object().value("accounts").toArray()) {
        const QJsonObject entry = value.toObject();
        if (entry.value("account").toString() == account) return entry.value("password").toString();
    }
    *error = "no account " + account + " in " + seedFile;
    return QString();
}

}  // namespace

int main(int argc, char* argv[]) {
    // A screenshot needs the display; the preparation needs none.
    bool wantsScreen = false;
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == "--screenshot") wantsScreen = true;
    if (!wantsScreen) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription("Readies a working directory for a local run of the client.");
    parser.addHelpOption();
    QCommandLineOption seedOption("seed", "Seed data of the local services.", "file");
    QCommandLineOption accountOption("account", "Demo account to log in with.", "name");
    QCommandLineOption shotOption("screenshot", "Save the windows shown on $DISPLAY to this file.", "file");
    parser.addOptions({seedOption, accountOption, shotOption});
    parser.addPositionalArgument("dir", "The client's working directory.");
    parser.process(app);

    if (parser.isSet(shotOption)) return screenshot(parser.value(shotOption));

    if (!parser.isSet(seedOption) || !parser.isSet(accountOption) || parser.positionalArguments().size() != 1)
        return fail("usage: kv-prepare-run --seed FILE --account NAME DIR");
    QString error;
    const QString account = parser.value(accountOption);
    const QString password = seedPassword(parser.value(seedOption), account, &error);
    if (password.isEmpty()) return fail(error.isEmpty() ? "account " + account + " has no password" : error);

    const QString dir = parser.positionalArguments().first();
    if (!QDir::setCurrent(dir)) return fail("no directory " + dir);
    if (!QFile::exists("service.ini"))
        return fail("no service.ini in " + dir + ": start kelvora-services first");
    ServiceConfig::Instance().LoadFrom("service.ini");

    NamePasswordInformation* store = NamePasswordInformation::instance();
    if (!store->isOpen()) return fail("cannot open loginData.db (is LoginDataPassword in service.ini?)");
    store->writeSqliteData(account, password);
    store->readSqliteDate();
    if (store->currentAccount != account || store->currentPassword != password)
        return fail("the account was not remembered");

    // Read first, so the business server's Addr and Port written by kelvora-services stay.
    SystemInformation* settings = SystemInformation::Instance();
    settings->RemerberPassword = true;
    settings->SelfLogin = true;
    settings->Save();
    QTextStream(stdout) << "prepared " << QDir::currentPath() << " for " << account << "\n";
    return 0;
}
