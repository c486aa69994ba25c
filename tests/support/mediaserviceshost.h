#pragma once

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "businesspeer.h"
#include "devserviceshost.h"
#include "mediaserverhint.h"
#include "serviceconfig.h"
#include "stderrcopy.h"

// Starts the local services (the live one always) with the live service's media server, nginx; for suites
// that need pictures and sound to travel. Suites using it link the local services (kv_link_devservices).
// False with `error` when a service fails or no media server came up (with the services' reason).
inline bool StartServicesWithMedia(DevServicesHost& host, QStringList names, QMap<QString, QString>* ini,
                                   QString* error, const QJsonObject& seed = DevServicesHost::defaultSeed()) {
    if (!names.isEmpty() && !names.contains("live")) names << "live";
    StderrCopy said;
    if (!host.start(seed, names, error)) return false;
    *ini = host.serviceIni();
    if (ini->value("LiveMediaServer").isEmpty()) {
        // "kelvora-services: no media server (<why>): ...", on standard error only.
        static const QRegularExpression why("no media server \\((.*)\\): live streams");
        *error = MediaServerHint("the services' media server",
                                 why.match(QString::fromUtf8(said.text())).captured(1));
        return false;
    }
    return true;
}

// The business sessions of the seed's class 501 as its members' clients hold them (the live service takes
// channel logins only from users with one): the teacher 10001 and the students 10002 and 10003. The host
// must run the business server and the user centre; `iniPath` gets its service.ini, which the process's ServiceConfig then
// reads. Suites using it link kv_testbusinesspeer.
struct ClassSessions {
    BusinessPeer teacher, student, student2;
    bool login(const DevServicesHost& host, const QString& iniPath) {
        return host.writeServiceIni(iniPath) && login(iniPath);
    }
    // Services of another process, with their service.ini at `iniPath`.
    bool login(const QString& iniPath) {
        ServiceConfig::Instance().LoadFrom(iniPath);
        return teacher.login(10001, "teacher", "teacher123") && student.login(10002, "student", "student123") &&
               student2.login(10003, "student2", "student123");
    }
};
