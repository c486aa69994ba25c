#pragma once

// Another client of the business server, elsewhere: it connects, logs in as an account and sends requests.
// Header only: its users link the business link (kv_net) themselves.
#include <QString>
#include <QTest>

#include <functional>
#include <string>

#include "Agreement.pb.h"
#include "receivable.h"
#include "svrclient.h"

class BusinessPeer : public Receivable {
public:
    using Handler = std::function<void(const google::protobuf::Message&)>;

    // `onMessage` sees every message the server sends, on the client's thread.
    explicit BusinessPeer(Handler onMessage) : m_onMessage(std::move(onMessage)) {
        m_client.SetHandler(this);
    }
    ~BusinessPeer() override { m_client.Shutdown(); }
    void OnConnected() override {}
    void OnMessage(const google::protobuf::Message& message) override { m_onMessage(message); }
    void OnError(int) override {}

    // Connects and sends the login request; the answer comes to `onMessage`.
    bool login(const QString& host, int port, const std::string& account, qint64 userId) {
        m_client.SetSignature(SvrClient::NewSignature().c_str());
        if (!m_client.AsyncConnect(host.toStdString(), port)) return false;
        if (!QTest::qWaitFor([&] { return m_client.GetState() == SvrClient::kConnected; }, 5000))
            return false;
        char signature[SvrClient::kSignatureLength + 1] = {};
        m_client.GetSignature(signature);
        LoginRequestMsgV2 request;
        request.set_user_unique_key(signature);
        request.set_account(account);
        request.set_userid(userId);
        request.set_login_type(0);
        request.set_client_version("1.0.1");
        return m_client.Send(request);
    }
    bool send(const google::protobuf::Message& message) { return m_client.Send(message); }

private:
    Handler m_onMessage;
    SvrClient m_client;
};
