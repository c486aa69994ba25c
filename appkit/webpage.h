#pragma once

#include <QUrl>

// The web pages the client opens in the default browser (account, home, course and download pages).
// Their sites come from service.ini; only http and https addresses are ever opened.
namespace WebPage {

// `path` resolved against the site named by the service.ini key `siteKey` (the site's own address for
// no path); an invalid URL, with a log line, when the key is missing or not an http(s) address.
QUrl address(const char* siteKey, const char* path = nullptr);
// Opens that page; false when there is none to open.
bool open(const char* siteKey, const char* path = nullptr);

}  // namespace WebPage
