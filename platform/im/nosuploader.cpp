/*
 * Sends a local file to the file store in two steps. Upload() reads the file into memory and asks
 * the IM service for a ticket; the reply handler passes the ticket's address and token to Post(),
 * which sends the bytes and reads the served URL from the answer. Finish() reports both success
 * and failure, with an empty URL on failure.
 */
#include "nosuploader.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "log.h"
#include "nim_def.h"
#include "sdkcore.h"

namespace {
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

bool WebUrl(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == "http" || url.scheme() == "https");
}

bool Loopback(const QString& host) {
    const QHostAddress address(host);
    return host == "localhost" || (!address.isNull() && address.isLoopback());
}
}  // namespace

// The cast relies on the key "nos" being used for this type alone. The result is null off the SDK
// thread.
NosUploader* NosUploader::OnThread() {
    return static_cast<NosUploader*>(SdkCore::Instance().ThreadObject("nos", [] { return new NosUploader; }));
}

NosUploader::NosUploader() : m_network(new QNetworkAccessManager(this)) {}

void NosUploader::Upload(const std::string& localFile, const nim::UploadCallback& callback) {
    QFile file(QString::fromStdString(localFile));
    // The size is checked before reading, so at most 16 MiB enters memory; a file of exactly
    // 16777216 bytes is still accepted.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        LogWrite(LOG_WARMING, "IM SDK: upload refused, the file cannot be read or is over %lld bytes",
                 static_cast<long long>(kMaxFileBytes));
        Finish(callback, nim::kNIMResParameterError, std::string());
        return;
    }
    // Read before asking, so the size in the request matches the bytes posted later even if the
    // file changes meanwhile.
    const QByteArray content = file.readAll();
    const QString suffix = QFileInfo(file.fileName()).suffix();
    const QJsonObject args{{"size", static_cast<qint64>(content.size())}, {"ext", suffix}};
    // The handler captures the bytes and callback by value and looks the uploader up again, so it
    // does not depend on this object or on the caller's arguments.
    const bool asked = SdkCore::Instance().Request(
        "nos_upload_ticket", args, [content, callback](int code, const QJsonObject& data) {
            if (code != nim::kNIMResSuccess) {
                Finish(callback, code, std::string());
                return;
            }
            const QUrl url(data.value("upload_url").toString());
            const QByteArray token = data.value("token").toString().toUtf8();
            NosUploader* uploader = OnThread();
            if (!WebUrl(url) || token.isEmpty() || !uploader) {
                LogWrite(LOG_WARMING, "IM SDK: upload ticket without a usable address or token");
                Finish(callback, nim::kNIMResUnknownError, std::string());
                return;
            }
            uploader->Post(url, token, content, callback);
        });
    // When Request() returns false the handler never runs, so the callback is not called twice.
    if (!asked) Finish(callback, nim::kNIMResConnectionError, std::string());
}

void NosUploader::Post(const QUrl& url, const QByteArray& token, const QByteArray& content,
                       const nim::UploadCallback& callback) {
    // The local file store must not be reached through a proxy meant for the outside.
    m_network->setProxy(Loopback(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                             : QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    request.setRawHeader("X-Nos-Token", token);
    // If no bytes move for 30 seconds the request is aborted, which appears below as
    // OperationCanceledError.
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = m_network->post(request, content);
    connect(reply, &QNetworkReply::finished, this, [reply, callback] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Tested before the general error branch, which would report an abort without a status as
        // a connection error.
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            Finish(callback, nim::kNIMResTimeoutError, std::string());
            return;
        }
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            LogWrite(LOG_WARMING, "IM SDK: upload failed, HTTP status %d", status);
            // Status 0 means no HTTP answer arrived; a real one is passed on, so HTTP 403 reaches
            // the callback as 403.
            Finish(callback, status > 0 ? status : nim::kNIMResConnectionError, std::string());
            return;
        }
        // An answer cut off at 64 KiB inside its object no longer parses, leaves the URL empty and
        // ends in the branch below.
        const QJsonDocument answer = QJsonDocument::fromJson(reply->read(kMaxAnswerBytes));
        const QUrl served(answer.object().value("url").toString());
        if (!WebUrl(served)) {
            LogWrite(LOG_WARMING, "IM SDK: upload answer without a usable URL");
            Finish(callback, nim::kNIMResUnknownError, std::string());
            return;
        }
        Finish(callback, nim::kNIMResSuccess, served.toString().toStdString());
    });
}

// Capturing by reference works because Deliver() runs the lambda before it returns.
void NosUploader::Finish(const nim::UploadCallback& callback, int code, const std::string& url) {
    SdkCore::Instance().Deliver([&] { callback(code, url); });
}
