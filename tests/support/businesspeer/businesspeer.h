#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// Signs the account in at the user centre of service.ini, as its own client does before anything else:
// the token of the sign-in (kept for SignedInToken too), empty when refused.
QString SignIn(qint64 userId, const QString& account, const QString& password);
// The token this process holds for a user of `seed` (by user id in decimal), signing them in first when
// none does yet; empty when the user is not in the seed or is refused.
QString SeedUserToken(const QString& userId, const QJsonObject& seed);
// A new sign-in of that user of `seed`, whatever this process held.
QString SignInSeedUser(const QString& userId, const QJsonObject& seed);

// Another client of the business server, elsewhere and without UserSelf: it logs in as a seed account
// (the teacher who starts and ends lessons, or the same account a second time), at the user centre first as
// every client does, and keeps what the server sends it.
class BusinessPeer {
public:
    BusinessPeer();
    ~BusinessPeer();
    // Checks the password at the user centre of service.ini, connects to its business server and logs in;
    // true when both accepted it.
    bool login(qint64 userId, const QString& account, const QString& password);
    // Connects (once) and logs in as that user with that token, whatever it holds: the result of the
    // answer (1 taken, 2 refused), -1 for none.
    int loginWith(qint64 userId, const QString& account, const QString& token);
    // The lesson's status through StartLessonRequest; true when the server granted it.
    bool setLesson(int classId, int status);
    // Opens or closes hand-raising (the class's on-mic function flag); true when the server took it.
    bool setHandRaising(int classId, bool open);
    // Queues this peer's user for the microphone of the class taught by `teacherId`.
    bool raiseHand(int classId, qint64 teacherId);
    // The token of its sign-in (empty before login): its proof at the IM and live services too.
    QString token() const { return m_token; }
    // Any request; its answer arrives with next<>().
    bool send(const google::protobuf::Message& request);
    // The first message of that type received and not yet taken, waiting for it; null when none comes.
    template <typename Msg>
    std::shared_ptr<Msg> next(int timeoutMs = 5000) {
        return std::static_pointer_cast<Msg>(take(Msg().GetTypeName(), timeoutMs));
    }

private:
    std::shared_ptr<google::protobuf::Message> take(const std::string& typeName, int timeoutMs);

    struct Link;
    std::unique_ptr<Link> m_link;
    qint64 m_userId = 0;
    QString m_token;
};
