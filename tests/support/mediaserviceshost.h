#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "devserviceshost.h"

// Starts the local services (the live one always) with the live service's media server, nginx; for suites
// that need pictures and sound to travel. Suites using it link the local services (kv_link_devservices).
// False with `error` when a service fails or no media server came up (nginx missing: run scripts/setup).
inline bool StartServicesWithMedia(DevServicesHost& host, QStringList names, QMap<QString, QString>* ini,
                                   QString* error) {
    if (!names.isEmpty() && !names.contains("live")) names << "live";
    if (!host.start(DevServicesHost::defaultSeed(), names, error)) return false;
    *ini = host.serviceIni();
    if (ini->value("LiveMediaServer").isEmpty()) {
        *error = "no media server: is nginx with its RTMP module installed (scripts/setup)?";
        return false;
    }
    return true;
}
