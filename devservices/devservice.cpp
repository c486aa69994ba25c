/*
 * Keeps one process-wide map of service factories, reads seed values with fallbacks, and holds the
 * hook that keeps state.
 */
#include "devservice.h"

#include <map>

namespace {
// One per thread: a keeper set on the host's thread does nothing for calls from another.
thread_local std::function<void()> t_keeper;

// Built on first use, since registrations run during static initialisation, in no fixed order
// across source files.
std::map<QString, DevServiceRegistry::Factory>& Factories() {
    static std::map<QString, DevServiceRegistry::Factory> factories;
    return factories;
}
}  // namespace

bool DevServiceRegistry::add(const QString& name, Factory factory) {
    Factories()[name] = std::move(factory);
    return true;
}

QStringList DevServiceRegistry::names() {
    QStringList out;
    for (const auto& entry : Factories()) out << entry.first;
    return out;
}

DevService* DevServiceRegistry::create(const QString& name) {
    auto it = Factories().find(name);
    return it == Factories().end() ? nullptr : it->second();
}

QHostAddress DevServiceListenAddress(const QJsonObject& seed) {
    const QHostAddress address(seed.value("listen").toString());
    // A missing or unparsable "listen" gives a null address, hence loopback.
    return address.isNull() ? QHostAddress(QHostAddress::LocalHost) : address;
}

QJsonObject DevServiceKept(const QJsonObject& seed, const QString& name) {
    return seed.value("kept").toObject().value(name).toObject();
}

void DevServiceKeepNow() {
    if (t_keeper) t_keeper();
}

void DevServiceSetKeeper(std::function<void()> keeper) { t_keeper = std::move(keeper); }
