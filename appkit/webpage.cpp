/*
 * Builds page addresses from configured sites and opens them: address() checks the site before
 * resolving the path, and open() hands only a valid result to the desktop.
 */
#include "webpage.h"

#include <QDesktopServices>

#include "log.h"
#include "serviceconfig.h"

namespace WebPage {

QUrl address(const char* siteKey, const char* path) {
    const QString site = ServiceConfig::Instance().Value(siteKey);
    if (site.isEmpty()) {
        LogWrite(LOG_ERROR, "web page: %s missing in service.ini", siteKey);
        return QUrl();
    }
    const QUrl base(site, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || (base.scheme() != "http" && base.scheme() != "https")) {
        LogWrite(LOG_ERROR, "web page: %s is not an http(s) address", siteKey);
        return QUrl();
    }
    // With a site path of /a/b, "c" resolves to /a/c and "/c" to /c.
    return path ? base.resolved(QUrl(QString::fromLatin1(path))) : base;
}

bool open(const char* siteKey, const char* path) {
    const QUrl page = address(siteKey, path);
    return page.isValid() && QDesktopServices::openUrl(page);
}

}  // namespace WebPage
