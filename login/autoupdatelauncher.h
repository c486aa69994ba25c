#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the login window does when the server reports the client too old: start the updater "AutoUpdate"
// from the working directory and quit, or, when it cannot be started, show error 1201 and open the
// download page.
class AutoUpdateLauncher {
public:
    enum class Outcome {
        Started,      // the caller quits
        Unavailable,  // the caller shows error 1201, returns to idle and opens the download page
    };

    // The updater's absolute path, built from the working directory.
    static QString programPath();

    // The updater is downloaded code: only a regular file of this user that nobody else may write, in a
    // folder nobody else may write, is run.
    static bool isStartable(const QString& path, QString* why = nullptr);

    // Its one argument: the client version, or the default version when that is empty.
    static QStringList arguments(const QString& clientVersion);

    // Starts the updater detached in the working directory, without a shell: the very file that was checked.
    static Outcome startForVersion(const QString& clientVersion, qint64* pid = nullptr);

    // The download page: "DownloadSite" of service.ini and the page's path; empty when not configured.
    static QUrl downloadPage();
    static bool openDownloadPage();
};
