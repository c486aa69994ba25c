// The IM service's file store: "nos_upload_ticket" hands a logged-in client a one-time token and the
// address of the HTTP upload (NosFileServer), which answers with the http:// URL the file is served at.
#include <QJsonObject>

#include <memory>

#include "imservice.h"
#include "imservicearea.h"
#include "imservicerequest.h"
#include "nosfileserver.h"

// start() creates the file server that ticket() uses unchecked, so it must have run before a
// ticket is requested.
class ImNosArea : public ImServiceArea {
public:
    using ImServiceArea::ImServiceArea;

    bool start(const QJsonObject& seed, QString* error) override {
        // A missing port reads as 0 and is passed on to listen(). The range is checked before the
        // cast, since quint16 would turn 65536 into 0.
        const int port = seed.value("ports").toObject().value("nos").toInt(0);
        if (port < 0 || port > 65535) {
            if (error) *error = "bad port of the file store";
            return false;
        }
        m_files.reset(new NosFileServer);
        return m_files->listen(static_cast<quint16>(port), error, DevServiceListenAddress(seed));
    }

    QMap<QString, QString> serviceIni() const override {
        // Before start() there is no server and so no address to report.
        if (!m_files) return {};
        return {{"ImFileUrl", m_files->baseUrl()}};
    }

    void addRequests(QHash<QString, Handler>& handlers) override {
        handlers.insert("nos_upload_ticket", [this](const ImServiceRequest& request) { ticket(request); });
    }

private:
    void ticket(const ImServiceRequest& request) {
        const QJsonValue size = request.args().value("size");
        const QJsonValue extension = request.args().value("ext");
        // Both fields may be left out. A missing size converts to 0 and so passes the limit below
        // too; what is checked here is the size the client announces, not the file.
        if ((!size.isUndefined() && (!size.isDouble() || size.toDouble() < 0)) ||
            (!extension.isUndefined() && !extension.isString())) {
            request.fail(414, "size must be a number from 0 and ext a text");
            return;
        }
        if (size.toDouble() > double(NosFileServer::kMaxFileBytes)) {
            request.fail(414, "file too large");
            return;
        }
        // The token is issued for the account and the extension. An empty one means that the
        // server gave none, which must not reach the client as a ticket.
        const QString token = m_files->issueToken(request.account(), extension.toString());
        if (token.isEmpty()) {
            request.fail(416, "too many uploads outstanding");
            return;
        }
        request.reply(QJsonObject{{"upload_url", m_files->uploadUrl()}, {"token", token}});
    }

    std::unique_ptr<NosFileServer> m_files;
};

KV_REGISTER_IM_AREA("nos", ImNosArea);
