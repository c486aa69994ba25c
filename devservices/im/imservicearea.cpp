/*
 * Keeps the registry from area names to the factories that make them, filled by each area's static
 * registration.
 */
#include "imservicearea.h"

#include <map>

namespace {
std::map<QString, ImServiceArea::Factory>& Factories() {
    // Built at first use, so areas registering from other source files find it ready whatever the
    // order of static initialisation.
    static std::map<QString, ImServiceArea::Factory> factories;
    return factories;
}
}  // namespace

bool ImServiceArea::registerArea(const QString& name, Factory factory) {
    Factories()[name] = std::move(factory);
    return true;
}

QStringList ImServiceArea::areaNames() {
    QStringList names;
    for (const auto& entry : Factories()) names << entry.first;
    return names;
}

ImServiceArea* ImServiceArea::create(const QString& name, ImService& service) {
    auto it = Factories().find(name);
    return it == Factories().end() ? nullptr : it->second(service);
}
