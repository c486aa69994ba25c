#pragma once

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QQueue>
#include <QSet>

#include <atomic>
#include <functional>

#include "devservice.h"
#include "httpendpoint.h"

// The maker's user centre over HTTP on 127.0.0.1: the login check (account and password digest against
// the seed's accounts, a fresh token per login) and the profile change (with a token it issued), plus
// the uploaded avatars at the addresses it hands out. Bad requests get a 400. A passed login check is
// what lets the business server on the same thread take that account's next login (BusinessIdentity).
// After kFreeGuesses wrong passwords in a row for an account, each further check of it is answered only
// after a wait that doubles from kFirstWaitMs up to kMaxWaitMs; a check that comes while another of the
// account waits is refused at once without being looked at, so that guesses sent side by side gain
// nothing.
class UserCentre : public DevService {
    Q_OBJECT
public:
    // Reply status of a refused login and of a refused token.
    static constexpr int kStatusWrongPassword = 6106;
    static constexpr int kStatusBadToken = 6107;
    static constexpr int kFreeGuesses = 5;
    static constexpr int kFirstWaitMs = 1000;
    static constexpr int kMaxWaitMs = 60 * 1000;
    // How long a used message id is refused again.
    static constexpr qint64 kMessageIdWindowMs = 10 * 60 * 1000;

    // How every following reply is spoiled, for tests of the client's error paths. NoUserDetail: a
    // profile change is answered with status 0 but without "data", and changes nothing.
    enum class ReplyFault { None, EmptyBody, Truncated, Dropped, NoUserDetail };

    explicit UserCentre(QObject* parent = nullptr);
    ~UserCentre() override;

    QString name() const override { return "usercentre"; }
    bool start(const QJsonObject& seed, QString* error) override;
    // UserCentreUrl (login check) and AuthCentreUrl (profile change), both this server.
    QMap<QString, QString> serviceIni() const override;

    // Callable from any thread.
    void setReplyFault(ReplyFault fault) { m_fault = static_cast<int>(fault); }
    // The clock of the waits, of the message ids and of the checks the business server takes.
    void setClock(std::function<qint64()> clock);
    // Runs the waits before answers; empty: real waits.
    void setTimer(HttpEndpoint::Timer timer);
    quint16 port() const { return m_http.port(); }

private:
    struct Account {
        qint64 userId = 0;
        QString account;
        QString password;
        QString nick;
        int gender = 0;  // 0 not stated, 1 male, 2 female
        QString email;
        QString phone;
        QString qq;
        QString icon;
        QString signature;
    };
    using Reply = HttpReply;

    template <typename F>
    void onOwnThread(F&& f);
    Reply handle(const HttpRequest& request);
    bool spoil(Reply& reply) const;
    Reply loginCheck(const QByteArray& messageId, const QByteArray& query);
    Reply changeDetail(const QByteArray& body);
    Reply avatar(const QByteArray& name) const;
    // False when the message id was used within its window.
    bool useMessageId(const QByteArray& messageId);
    QString baseUrl() const { return m_http.baseUrl(); }

    HttpEndpoint m_http;
    std::atomic<int> m_fault{0};
    QHash<QString, Account> m_accounts;       // by account name
    QHash<QByteArray, QString> m_tokens;      // token -> account name
    QSet<QByteArray> m_messageIds;            // login checks answered within the window
    QQueue<QPair<qint64, QByteArray>> m_messageIdTimes;  // the same, oldest first
    struct Guesses {
        int wrong = 0;          // wrong passwords in a row
        qint64 waitsUntil = 0;  // a check of the account is waiting to be answered until then
    };
    QHash<QString, Guesses> m_guesses;  // by account name, seed accounts only
    QHash<QByteArray, QByteArray> m_avatars;  // file name -> picture
    int m_avatarCount = 0;
};
