/*
 * Keeps one process-wide table of handlers by message type name; add fills it and find returns a
 * copy, empty for an unknown name.
 */
#include "businesshandlers.h"

#include <map>

namespace {
// Built on first use, so handlers registered during static initialisation find it ready.
std::map<std::string, BusinessHandlers::Handler>& Handlers() {
    static std::map<std::string, BusinessHandlers::Handler> handlers;
    return handlers;
}
}  // namespace

bool BusinessHandlers::add(const std::string& typeName, Handler handler) {
    // A second registration under the same name replaces the first.
    Handlers()[typeName] = std::move(handler);
    return true;
}

BusinessHandlers::Handler BusinessHandlers::find(const std::string& typeName) {
    auto it = Handlers().find(typeName);
    return it == Handlers().end() ? Handler() : it->second;
}
