#include "suitelogs.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
// A log longer than this keeps its end.
const qint64 kMostBytes = 4 << 20;

bool IsLog(const QString& relative) {
    return relative.endsWith(".log") || relative.endsWith(".out") || relative.startsWith("Log/") ||
           relative.contains("/Log/");
}

void CopyEnd(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return;
    if (in.size() > kMostBytes) in.seek(in.size() - kMostBytes);
    QDir().mkpath(QFileInfo(to).path());
    QFile out(to);
    if (out.open(QIODevice::WriteOnly)) out.write(in.readAll());
}
}  // namespace

void KeepLogs(const QString& label, const QString& dir) {
    const QString logs = qEnvironmentVariable("KV_SUITE_LOGS");
    if (logs.isEmpty() || dir.isEmpty() || !QFileInfo(dir).isDir()) return;
    static QAtomicInt counter;
    const QString target = QString("%1/%2-%3-%4")
                               .arg(logs, label)
                               .arg(QCoreApplication::applicationPid())
                               .arg(counter.fetchAndAddRelaxed(1));
    const QDir base(dir);
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = base.relativeFilePath(file);
        if (IsLog(relative)) CopyEnd(file, target + '/' + relative);
    }
}

void KeepMediaNodeLogs(const QString& label) {
    if (qEnvironmentVariableIsEmpty("KV_SUITE_LOGS")) return;
    const QDir temp(QDir::tempPath());
    for (const QString& node : temp.entryList({"kelvora-media-*"}, QDir::Dirs | QDir::NoDotAndDotDot))
        KeepLogs(label + '-' + node, temp.filePath(node));
}
