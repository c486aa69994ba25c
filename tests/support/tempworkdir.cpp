#include "tempworkdir.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath()) {
    QDir::setCurrent(m_dir.path());
    // Run as root, the suite's programs run as an unprivileged user, which must reach their folders below.
    if (::geteuid() == 0)
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ExeGroup | QFile::ExeOther);
}

TempWorkDir::~TempWorkDir() { QDir::setCurrent(m_previous); }

QString TempWorkDir::write(const QString& name, const QByteArray& content) const {
    QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
    return path;
}

QByteArray TempWorkDir::read(const QString& name) const {
    QFile f(m_dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
