#include "refusallog.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdarg>
#include <unordered_map>

#include "log.h"
#include "signins.h"

namespace {
struct Kind {
    qint64 intervalStart = 0;
    int written = 0;
    qint64 untold = 0;                // lines counted but not written
    QHash<QByteArray, int> byCaller;  // lines written of each caller, at most kCallerLinesPerInterval of them
};

// `caller` null: the kind's lines are bounded as one.
void Write(const QByteArray* caller, int level, const char* kind, const char* format, va_list args) {
    // Few kinds, each a literal of the code: the table stays as small as the code that writes to it.
    thread_local std::unordered_map<const char*, Kind> kinds;
    Kind& k = kinds[kind];
    const qint64 now = SignIns::onThisThread().now();
    // A clock set back (by a test) starts a new interval too.
    if (k.written == 0 || now - k.intervalStart >= RefusalLog::kIntervalMs || now < k.intervalStart) {
        if (k.untold > 0)
            LogWrite(level, "%s: %lld more %s in %lld s, not logged one by one", kind,
                     static_cast<long long>(k.untold), caller ? "lines" : "refused",
                     static_cast<long long>((now - k.intervalStart) / 1000));
        k = Kind{now, 0, 0, {}};
    }
    const bool room = caller ? k.written < RefusalLog::kCallerLinesPerInterval &&
                                   k.byCaller.value(*caller) < RefusalLog::kLinesPerInterval
                             : k.written < RefusalLog::kLinesPerInterval;
    if (!room) {
        ++k.untold;
        return;
    }
    ++k.written;
    if (caller) ++k.byCaller[*caller];
    const QByteArray line = QByteArray(kind) + ": " + QString::vasprintf(format, args).toUtf8();
    LogWrite(level, "%s", line.constData());
}
}  // namespace

void RefusalLog::write(int level, const char* kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(nullptr, level, kind, format, args);
    va_end(args);
}

void RefusalLog::writeFor(const QByteArray& caller, int level, const char* kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(&caller, level, kind, format, args);
    va_end(args);
}
