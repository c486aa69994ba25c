#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <string>

#include "nim_nos.h"

class QNetworkAccessManager;

// Uploads on the SDK thread: the IM service hands out a one-time upload address and token over the IM
// login, the file goes there by HTTP POST, and the answer names the URL it is served at.
class NosUploader : public QObject {
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30000;

    // SDK thread only: the thread's instance, made on first use.
    static NosUploader* OnThread();

    NosUploader();
    void Upload(const std::string& localFile, const nim::UploadCallback& callback);

private:
    void Post(const QUrl& url, const QByteArray& token, const QByteArray& content,
              const nim::UploadCallback& callback);
    static void Finish(const nim::UploadCallback& callback, int code, const std::string& url);

    QNetworkAccessManager* m_network;
};
