#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// Why a media server (nginx with its RTMP module) did not come up, for a suite's failure: `server` names it,
// `said` is what it said (the services' reason, or nginx's error log). A port another program holds is not a
// missing nginx, and only a missing one is sent to scripts/setup.
inline QString MediaServerHint(const QString& server, const QString& said) {
    const QStringList lines = said.trimmed().split('\n');
    // nginx retries a bind only while the address is in use, and then says it still could not.
    QStringList taken = lines.filter("Address already in use");
    taken += lines.filter("could not bind()");
    if (!taken.isEmpty())
        return server + " did not start: its port is taken by another program: " + taken.first();
    const QString last = lines.last().trimmed();
    const QString because = last.isEmpty() ? QString("nginx said nothing") : last;
    if (!QFile::exists("/usr/sbin/nginx") || !QFile::exists("/usr/lib/nginx/modules/ngx_rtmp_module.so") ||
        last.contains(" not found ("))
        return server + " did not start: nginx with its RTMP module is missing (scripts/setup): " + because;
    return server + " did not start: " + because;
}
