#include "signalrelay.h"

#include "log.h"

namespace {

bool Connect(QObject* sender, const char* signal, SignalRelay* relay, const char* slot) {
    if (!QObject::connect(sender, signal, relay, slot)) {
        LogWrite(LOG_ERROR, "signal %s of %s not connected", signal + 1, sender->metaObject()->className());
        delete relay;
        return false;
    }
    // The relay belongs to the context; one a sender leaves behind goes with it.
    QObject::connect(sender, &QObject::destroyed, relay, &QObject::deleteLater);
    return true;
}

}  // namespace

bool ConnectSignalByName(QObject* sender, const char* signal, QObject* context, std::function<void()> function) {
    return Connect(sender, signal, new SignalRelay(context, std::move(function), nullptr), SLOT(relay()));
}

bool ConnectSignalByName(QObject* sender, const char* signal, QObject* context,
                         std::function<void(qint64, qint64)> function) {
    return Connect(sender, signal, new SignalRelay(context, nullptr, std::move(function)),
                   SLOT(relayCounts(qint64, qint64)));
}
