#include "refusallog.h"

#include <QByteArray>
#include <QString>

#include <cstdarg>
#include <unordered_map>

#include "log.h"
#include "signins.h"

namespace {
struct Kind {
    qint64 intervalStart = 0;
    int written = 0;
    qint64 untold = 0;  // refusals counted but not written
};
}  // namespace

void RefusalLog::write(int level, const char* kind, const char* format, ...) {
    // Few kinds, each a literal of the code: the table stays as small as the code that writes to it.
    thread_local std::unordered_map<const char*, Kind> kinds;
    Kind& k = kinds[kind];
    const qint64 now = SignIns::onThisThread().now();
    // A clock set back (by a test) starts a new interval too.
    if (k.written == 0 || now - k.intervalStart >= kIntervalMs || now < k.intervalStart) {
        if (k.untold > 0)
            LogWrite(level, "%s: %lld more refused in %lld s, not logged one by one", kind,
                     static_cast<long long>(k.untold),
                     static_cast<long long>((now - k.intervalStart) / 1000));
        k = Kind{now, 0, 0};
    }
    if (k.written >= kLinesPerInterval) {
        ++k.untold;
        return;
    }
    ++k.written;
    va_list args;
    va_start(args, format);
    const QByteArray line = QByteArray(kind) + ": " + QString::vasprintf(format, args).toUtf8();
    va_end(args);
    LogWrite(level, "%s", line.constData());
}
