#pragma once

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QStringList>
#include <QtEndian>

#include <cstring>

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

// `pid` and every process it started, and theirs.
inline QList<qint64> Family(qint64 pid) {
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (entry.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1) children.insert(after[1].toLongLong(), entry.toLongLong());
    }
    QList<qint64> family{pid};
    for (int i = 0; i < family.size(); ++i) family += children.values(family[i]);
    return family;
}

struct Listening {
    QHostAddress address;
    quint16 port;
};

// Where `pid` and the processes it started listen for TCP, from their own sockets: unlike a probe
// connection, this counts nothing a neighbour listens on.
inline QList<Listening> ListeningSockets(qint64 pid) {
    QSet<QByteArray> inodes;
    const QList<qint64> family = Family(pid);
    for (qint64 member : family) {
        const QString fds = QString("/proc/%1/fd").arg(member);
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(fds + "/" + fd);
            const int at = target.indexOf("socket:[");
            if (at >= 0) inodes.insert(target.mid(at + 8).chopped(1).toLatin1());
        }
    }
    QList<Listening> out;
    for (const char* table : {"tcp", "tcp6"}) {
        QFile file(QString("/proc/%1/net/%2").arg(pid).arg(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        file.readLine();  // the header
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10 || fields[3] != "0A" || !inodes.contains(fields[9])) continue;
            const QList<QByteArray> local = fields[1].split(':');
            const QByteArray printed = QByteArray::fromHex(local.value(0));
            // Each 32-bit word of the address is printed as a number in the machine's order.
            quint8 bytes[16];
            for (int word = 0; word + 4 <= printed.size() && word < 16; word += 4) {
                const quint32 value = qFromBigEndian<quint32>(printed.constData() + word);
                std::memcpy(bytes + word, &value, 4);
            }
            QHostAddress address;
            if (printed.size() == 4)
                address.setAddress(qFromBigEndian<quint32>(bytes));
            else if (printed.size() == 16)
                address.setAddress(bytes);
            out.append({address, quint16(local.value(1).toUInt(nullptr, 16))});
        }
    }
    return out;
}

}  // namespace procinfo
