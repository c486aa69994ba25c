#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Where the client would send the default browser: a QDesktopServices URL handler that records.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};
