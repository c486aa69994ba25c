/*
 * Gets the version text from a file, with read() doing the file work and parse() the cutting; both
 * fall back on DefaultVersion.
 */
#include "versionfile.h"

#include <QFile>
#include <QStringList>

#include "log.h"

const char* const VersionFile::DefaultVersion = "1.0.1";

QString VersionFile::parse(const QString& text) {
    // "version=1.2=x" splits into three pieces and gives "1.2"; "version=", as read() writes it,
    // has an empty second piece and gives the default.
    const QStringList pieces = text.split('=', Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (pieces.size() < 2 || pieces.at(1).isEmpty()) return QString::fromLatin1(DefaultVersion);
    return pieces.at(1);
}

QString VersionFile::read(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) return parse(QString::fromUtf8(file.readAll()));

    // NewOnly: a file that exists but cannot be read is left alone.
    QFile created(path);
    if (created.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly))
        created.write("version=");
    else
        LogWrite(LOG_WARMING, "cannot create %s", QFile::encodeName(path).constData());
    return QString::fromLatin1(DefaultVersion);
}
