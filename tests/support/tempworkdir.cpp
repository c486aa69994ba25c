#include "tempworkdir.h"

#include "suitelogs.h"

#include <QFile>
#include <QFileInfo>

TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }

TempWorkDir::~TempWorkDir() {
    QDir::setCurrent(m_previous);
    KeepLogs("work", m_dir.path());
}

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
