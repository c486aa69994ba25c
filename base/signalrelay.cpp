/*
 * Lets a signal named by text call a std::function, through a small QObject whose slots Qt can
 * find by name.
 */
#include "signalrelay.h"

#include "log.h"

namespace {

// Carries a signal to its function; owned by the context.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    SignalRelay(QObject* context, std::function<void()> plain, std::function<void(qint64, qint64)> counts)
        : QObject(context), m_plain(std::move(plain)), m_counts(std::move(counts)) {}

public slots:
    void relay() { m_plain(); }
    void relayCounts(qint64 a, qint64 b) { m_counts(a, b); }

private:
    std::function<void()> m_plain;
    std::function<void(qint64, qint64)> m_counts;
};

bool Connect(QObject* sender, const char* signal, SignalRelay* relay, const char* slot) {
    if (!QObject::connect(sender, signal, relay, slot)) {
        // SIGNAL() puts a digit before the name; + 1 leaves it out of the message.
        LogWrite(LOG_ERROR, "signal %s of %s not connected", signal + 1, sender->metaObject()->className());
        delete relay;
        return false;
    }
    // The relay belongs to the context; one a sender leaves behind goes with it.
    QObject::connect(sender, &QObject::destroyed, relay, &QObject::deleteLater);
    return true;
}

}  // namespace

bool ConnectSignalByName(QObject* sender, const char* signal, QObject* context,
                         std::function<void()> function) {
    // A slot may take fewer arguments than the signal, so relay() fits a signal with any
    // parameters. The relay is made in the calling thread and Qt accepts no parent from another
    // one, so call this in the context's thread.
    return Connect(sender, signal, new SignalRelay(context, std::move(function), nullptr), SLOT(relay()));
}

bool ConnectSignalByName(QObject* sender, const char* signal, QObject* context,
                         std::function<void(qint64, qint64)> function) {
    // m_plain stays empty here and calling it would throw, so the slot named must match the
    // function given.
    return Connect(sender, signal, new SignalRelay(context, nullptr, std::move(function)),
                   SLOT(relayCounts(qint64, qint64)));
}

#include "signalrelay.moc"
