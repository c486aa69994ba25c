#include "privatefolder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

bool MakePrivateFolder(const QString& path) {
    const QByteArray full = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    QByteArray prefix;
    for (const QByteArray& part : full.split('/')) {
        if (part.isEmpty()) continue;
        prefix += '/' + part;
        if (mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) break;
    }
    struct stat info;
    return stat(full.constData(), &info) == 0 && S_ISDIR(info.st_mode) && access(full.constData(), W_OK | X_OK) == 0;
}

void KeepNewFilesFromOthers() { umask(umask(0) | 022); }
