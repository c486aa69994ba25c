#pragma once

#include <QFile>
#include <QStringList>

// What /proc says of another process: its arguments, and whether it still runs.
namespace procinfo {

inline QStringList CommandLine(qint64 pid) {
    QFile file(QString("/proc/%1/cmdline").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QByteArray& part : file.readAll().split('\0'))
        if (!part.isEmpty()) out << QString::fromUtf8(part);
    return out;
}

// A zombie has ended.
inline bool Runs(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

}  // namespace procinfo
