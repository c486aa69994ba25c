/*
 * Resolves relative paths against a build folder found once, on the first call, by walking up from
 * the running executable.
 */
#include "treepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString BuildFolder() {
    const QString program = QFile::symLinkTarget("/proc/self/exe");
    QDir dir = QFileInfo(program).dir();
    do {
        if (dir.exists("CMakeCache.txt")) return dir.path();
    } while (dir.cdUp());
    // Reached when cdUp() fails, as at the root; the program's own folder then stands in.
    qWarning("no build folder above %s", qPrintable(program));
    return QFileInfo(program).path();
}
}  // namespace

QString KvTreePath(const char* relative) {
    static const QString build = BuildFolder();
    return QDir::cleanPath(build + '/' + QString::fromUtf8(relative));
}
