#pragma once

#include <QByteArray>
#include <QHash>

#include <atomic>
#include <functional>

#include "devservice.h"
#include "guessthrottle.h"
#include "httpendpoint.h"

// The maker's user centre over HTTP on 127.0.0.1: the login check (account and password digest against
// the seed's accounts) and the profile change (with a token it issued), plus the uploaded avatars at the
// addresses it hands out. Bad requests get a 400. A passed login check opens a sign-in (SignIns): its
// token is the user's proof at the business, IM and live services of the host.
// Guessing is slowed (GuessThrottle) per account, known or not, whatever the address, and per caller
// network, never by refusing the owner unread: past the free guesses each wrong password makes the next
// check wait before it is judged, doubling up to kMaxWaitMs. A check that comes during the wait is held
// until it ends and then judged: a right password is accepted, a wrong one is answered
// kStatusTooManyAttempts with the seconds to wait in "retryAfter". Only a check that would be held longer
// than kMaxWaitMs, behind others sent side by side, is answered at once with the time to come back.
// A passed check hands the client a device proof ("device"): a device id with this centre's MAC over it
// and the account. A check that shows it ("device" in the query) is counted on that device alone, so
// someone else's guessing, from the same address or any other, never holds up the owner's usual client.
// The proofs hold while this centre runs, and across a restart on the same configuration folder, which keeps
// their key (keptState). The waits stay below the client's ten-second time-out. A check's message id is
// refused while a check with it is held; one answered at once keeps nothing.
class UserCentre : public DevService {
    Q_OBJECT
public:
    // Reply status of a refused login and of a refused token.
    static constexpr int kStatusWrongPassword = 6106;
    static constexpr int kStatusBadToken = 6107;
    static constexpr int kStatusTooManyAttempts = 6108;
    static constexpr int kFreeGuesses = GuessThrottle::kAccountLimits.freeGuesses;
    static constexpr int kFirstWaitMs = GuessThrottle::kAccountLimits.firstWaitMs;
    static constexpr int kMaxWaitMs = GuessThrottle::kAccountLimits.maxWaitMs;

    // How every following reply is spoiled, for tests of the client's error paths. NoUserDetail: a
    // profile change is answered with status 0 but without "data", and changes nothing.
    enum class ReplyFault { None, EmptyBody, Truncated, Dropped, NoUserDetail };

    explicit UserCentre(QObject* parent = nullptr);
    ~UserCentre() override;

    QString name() const override { return "usercentre"; }
    bool start(const QJsonObject& seed, QString* error) override;
    // UserCentreUrl (login check) and AuthCentreUrl (profile change), both this server.
    QMap<QString, QString> serviceIni() const override;
    // The device proofs' key.
    QJsonObject keptState() const override;

    // Callable from any thread.
    void setReplyFault(ReplyFault fault) { m_fault = static_cast<int>(fault); }
    // The clock of the waits and of the message ids.
    void setClock(std::function<qint64()> clock);
    // Runs the waits before answers; empty: real waits.
    void setTimer(HttpEndpoint::Timer timer);
    quint16 port() const { return m_http.port(); }
    // Device proofs' MACs computed so far, for tests of the work a check costs.
    int deviceMacsComputed() const { return m_deviceMacs.load(); }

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
    Reply loginCheck(const QByteArray& messageId, const QByteArray& query, const QHostAddress& caller);
    QByteArray deviceMac(const QString& account, const QByteArray& device) const;
    QByteArray newDeviceProof(const QString& account) const;
    // The throttle's key of the account's device that `proof` proves, 0 when it proves none.
    quint64 provenDevice(const QString& account, const QByteArray& proof) const;
    Reply changeDetail(const QByteArray& body);
    Reply avatar(const QByteArray& name) const;
    QString baseUrl() const { return m_http.baseUrl(); }

    HttpEndpoint m_http;
    std::atomic<int> m_fault{0};
    QHash<QString, Account> m_accounts;  // by account name
    GuessThrottle m_throttle;
    QByteArray m_deviceKey;  // of the device proofs' MACs
    mutable std::atomic<int> m_deviceMacs{0};
    QString m_decoyPassword;                  // digested for unknown accounts, as a known one's password is
    QHash<QByteArray, QByteArray> m_avatars;  // file name -> picture
    int m_avatarCount = 0;
};
