#include "autoupdatelauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "log.h"
#include "serviceconfig.h"
#include "versionfile.h"

QString AutoUpdateLauncher::programPath() { return QDir::current().absoluteFilePath("AutoUpdate"); }

bool AutoUpdateLauncher::isStartable(const QString& path, QString* why) {
    struct stat info;
    auto refuse = [why](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return false;
    };
    // lstat: a link is not the regular file that was checked.
    if (lstat(QFile::encodeName(path).constData(), &info) != 0) return refuse("missing");
    if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
    if (info.st_uid != geteuid()) return refuse("not owned by the user");
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return refuse("writable by others");
    return true;
}

QStringList AutoUpdateLauncher::arguments(const QString& clientVersion) {
    return {clientVersion.isEmpty() ? QString::fromLatin1(VersionFile::DefaultVersion) : clientVersion};
}

AutoUpdateLauncher::Outcome AutoUpdateLauncher::startForVersion(const QString& clientVersion, qint64* pid) {
    const QString program = programPath();
    const QByteArray name = QFile::encodeName(program);
    QString why;
    if (!isStartable(program, &why)) {
        LogWrite(LOG_ERROR, "cannot start updater %s: %s", name.constData(), why.toUtf8().constData());
        return Outcome::Unavailable;
    }
    // A start that fails is handled like a missing updater: quitting then would leave the user with nothing.
    if (!QProcess::startDetached(program, arguments(clientVersion), QDir::currentPath(), pid)) {
        LogWrite(LOG_ERROR, "cannot start updater %s: start failed", name.constData());
        return Outcome::Unavailable;
    }
    LogWrite(LOG_DEBUG, "updater %s started", name.constData());
    return Outcome::Started;
}

QUrl AutoUpdateLauncher::downloadPage() {
    const QString site = ServiceConfig::Instance().Value("DownloadSite");
    if (site.isEmpty()) {
        LogWrite(LOG_ERROR, "download page: DownloadSite missing in service.ini");
        return QUrl();
    }
    const QUrl base(site, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || (base.scheme() != "http" && base.scheme() != "https")) {
        LogWrite(LOG_ERROR, "download page: DownloadSite is not an http(s) address");
        return QUrl();
    }
    return base.resolved(QUrl("/a/ruanjianxiazai/"));
}

bool AutoUpdateLauncher::openDownloadPage() {
    const QUrl page = downloadPage();
    return page.isValid() && QDesktopServices::openUrl(page);
}
