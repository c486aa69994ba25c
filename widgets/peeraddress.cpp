/*
 * Decides whether an address may be fetched by comparing its scheme, host and port with configured
 * service addresses.
 */
#include "peeraddress.h"

#include <QUrl>

#include "log.h"
#include "serviceconfig.h"

namespace PeerAddress {

namespace {
const char* const kPictureServiceKeys[] = {"UserCentreUrl", "AvatarBaseUrl", "ImFileUrl"};

bool web(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

int portOf(const QUrl& url) {
    // A missing port counts as the scheme's default, so an https address without one equals one
    // that names 443.
    return url.port(url.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}
}  // namespace

bool fetchable(const QUrl& url, const char* what) {
    if (!web(url)) {
        LogWrite(LOG_WARMING, "%s not fetched: only http and https addresses are", what);
        return false;
    }
    for (const char* key : kPictureServiceKeys) {
        // A configured value that is no web address is skipped and matches nothing.
        const QUrl service(ServiceConfig::Instance().Value(key));
        if (web(service) && sameOrigin(url, service)) return true;
    }
    // The host is the peer's text, so at most 64 characters of it are logged.
    LogWrite(LOG_WARMING, "%s not fetched: host %s is none of the configured services", what,
             url.host().left(64).toUtf8().constData());
    return false;
}

}  // namespace PeerAddress
