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
// the seed's accounts) and the profile change (with a token it issued), plus the uploaded avatars at the
// addresses it hands out. Bad requests get a 400. A passed login check opens a sign-in (SignIns): its
// token is the user's proof at the business, IM and live services of the host.
// Guessing is slowed per account and caller address, never by refusing the owner unread: after
// kFreeGuesses wrong passwords in a row each further one makes that caller wait, twice as long each time
// up to kMaxWaitMs, before its next check is judged. A check that comes during the wait is held until it
// ends and then judged: a right password is accepted, a wrong one is answered kStatusTooManyAttempts with
// the seconds to wait in "retryAfter" (and makes the next wait longer). Only a check that would be held
// longer than kMaxWaitMs, behind others sent side by side, is answered at once with the time to come back.
// The waits stay below the client's ten-second time-out.
class UserCentre : public DevService {
    Q_OBJECT
public:
    // Reply status of a refused login and of a refused token.
    static constexpr int kStatusWrongPassword = 6106;
    static constexpr int kStatusBadToken = 6107;
    static constexpr int kStatusTooManyAttempts = 6108;
    static constexpr int kFreeGuesses = 5;
    static constexpr int kFirstWaitMs = 1000;
    static constexpr int kMaxWaitMs = 8 * 1000;
    // A caller's count of wrong passwords is forgotten after this long without a check.
    static constexpr qint64 kForgetGuessesMs = 60 * 60 * 1000;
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
    // The clock of the waits and of the message ids.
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
    Reply loginCheck(const QByteArray& messageId, const QByteArray& query, const QString& caller);
    Reply changeDetail(const QByteArray& body);
    Reply avatar(const QByteArray& name) const;
    // False when the message id was used within its window.
    bool useMessageId(const QByteArray& messageId);
    QString baseUrl() const { return m_http.baseUrl(); }

    HttpEndpoint m_http;
    std::atomic<int> m_fault{0};
    QHash<QString, Account> m_accounts;       // by account name
    QSet<QByteArray> m_messageIds;            // login checks answered within the window
    QQueue<QPair<qint64, QByteArray>> m_messageIdTimes;  // the same, oldest first
    struct Guesses {
        int wrong = 0;          // wrong passwords in a row
        qint64 waitsUntil = 0;  // the caller's next check is judged no sooner
        qint64 lastAt = 0;      // when the last check came
    };
    void forgetOldGuesses(qint64 now);
    // By account name (seed accounts only) and caller address.
    QHash<QPair<QString, QString>, Guesses> m_guesses;
    QHash<QByteArray, QByteArray> m_avatars;  // file name -> picture
    int m_avatarCount = 0;
};
