/*
 * Builds avatar addresses from a base URL guarded by a mutex, and reads the pictures from the Qt
 * resources built into the program.
 */
#include "seedavatars.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>

namespace {
QMutex g_mutex;
QString g_base;
}  // namespace

namespace SeedAvatars {

void setServer(const QString& baseUrl) {
    QMutexLocker lock(&g_mutex);
    g_base = baseUrl;
}

QString url(const QString& name) {
    QMutexLocker lock(&g_mutex);
    if (g_base.isEmpty() || name.isEmpty()) return QString();
    return g_base + "/avatar/" + name;
}

QByteArray picture(const QString& name) {
    // Names come from the seed file: plain file names only.
    static const QRegularExpression plain("^[A-Za-z0-9_-]{1,64}\\.png$");
    // No slash can pass, so `../a.png` is refused and the path below stays in its folder.
    if (!plain.match(name).hasMatch()) return QByteArray();
    QFile file(":/devservices/avatars/" + name);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

}  // namespace SeedAvatars
