#pragma once

#include <sys/stat.h>

#include <QFile>
#include <QString>

// The permission bits of `path` (as 0600, 0700, ...), or -1 when it does not exist.
inline mode_t ModeOf(const QString& path) {
    struct stat info;
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : mode_t(-1);
}
