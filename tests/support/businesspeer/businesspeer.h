#pragma once

#include <QString>

#include <memory>
#include <string>

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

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
    // The lesson's status through StartLessonRequest; true when the server granted it.
    bool setLesson(int classId, int status);
    // Opens or closes hand-raising (the class's on-mic function flag); true when the server took it.
    bool setHandRaising(int classId, bool open);
    // Queues this peer's user for the microphone of the class taught by `teacherId`.
    bool raiseHand(int classId, qint64 teacherId);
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
};
