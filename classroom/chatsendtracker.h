#pragma once

#include <QString>
#include <QTextCursor>
#include <QtGlobal>

#include <map>
#include <string>
#include <vector>

// The own class-chat messages on their way, by client id, until the IM service acknowledges them. A
// message the service refused, or did not acknowledge within kAckTimeoutMs (the SDK gives up on a reply
// after 15 s; a picture's upload comes first), is handed back to be shown as not sent and sent again.
class ChatSendTracker {
public:
    static constexpr qint64 kAckTimeoutMs = 30000;

    struct Message {
        std::string id;
        QString text;         // a text message's text
        QString picture;      // a picture message's file
        QTextCursor lineEnd;  // where its line in the view ends
        qint64 sentMs = 0;
    };

    void sent(Message message) { m_pending[message.id] = std::move(message); }
    // An acknowledgement of `code` for `id`: the message when it was ours and was refused.
    bool answered(const std::string& id, int code, Message* refused);
    // The messages not acknowledged in time, taken out.
    std::vector<Message> expired(qint64 nowMs);
    bool empty() const { return m_pending.empty(); }

    // Why a message was not sent, for the sender.
    static QString reason(int code);
    // The service does not count this member in the room (restarted, or the link went): enter it again.
    static bool outOfRoom(int code);

    // The part of the class's state a control message of the teacher's tells the room, as bits; what a
    // refused one told is told again, as it then stands, once the room is entered again.
    enum Notice { kNoNotice = 0, kLessonNotice = 1, kShareNotice = 2, kHandRaiseNotice = 4, kMuteNotice = 8 };
    static int noticeOf(int msgType, const std::string& attach);

private:
    std::map<std::string, Message> m_pending;
};
