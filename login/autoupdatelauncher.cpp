#include "autoupdatelauncher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>

#include "checkedprogram.h"
#include "log.h"
#include "versionfile.h"
#include "webpage.h"

QString AutoUpdateLauncher::programPath() { return QDir::current().absoluteFilePath("AutoUpdate"); }

bool AutoUpdateLauncher::isStartable(const QString& path, QString* why) {
    kvos::CheckedProgram program;
    return program.open(path, why);
}

QStringList AutoUpdateLauncher::arguments(const QString& clientVersion) {
    return {clientVersion.isEmpty() ? QString::fromLatin1(VersionFile::DefaultVersion) : clientVersion};
}

AutoUpdateLauncher::Outcome AutoUpdateLauncher::startForVersion(const QString& clientVersion, qint64* pid) {
    const QString program = programPath();
    const QByteArray name = QFile::encodeName(program);
    QString why;
    // Checked and started through one descriptor: the file that runs is the file that was checked.
    kvos::CheckedProgram updater;
    if (!updater.open(program, &why)) {
        LogWrite(LOG_ERROR, "cannot start updater %s: %s", name.constData(), why.toUtf8().constData());
        return Outcome::Unavailable;
    }
    // A start that fails is handled like a missing updater: quitting then would leave the user with nothing.
    if (!updater.startDetached(arguments(clientVersion), pid, &why)) {
        LogWrite(LOG_ERROR, "cannot start updater %s: start failed (%s)", name.constData(),
                 why.toUtf8().constData());
        return Outcome::Unavailable;
    }
    LogWrite(LOG_DEBUG, "updater %s started", name.constData());
    return Outcome::Started;
}

QUrl AutoUpdateLauncher::downloadPage() { return WebPage::address("DownloadSite", "/a/ruanjianxiazai/"); }

bool AutoUpdateLauncher::openDownloadPage() {
    const QUrl page = downloadPage();
    return page.isValid() && QDesktopServices::openUrl(page);
}
