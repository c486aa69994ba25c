/*
 * Connects the system-message functions to the shared SdkCore: registrations become push handlers,
 * while queries and changes become named requests whose JSON replies are turned into typed
 * callback arguments. The registering and requesting functions first ask Bind for their own name
 * and give up when it fails; nim_sysmsg_unreg_cb does without that step. Callbacks are copied into
 * the handlers, and user code is entered through Deliver. The bool of a request function is what
 * Request returned, while the result code from the service, where it is passed on, reaches the
 * callback.
 */
#include "nim_sysmsg.h"

#include <QJsonArray>

#include "callbackslot.h"
#include "sdkcore.h"

namespace nim {
namespace {
const char* const kLibrary = "nim";
const char* const kReceivePush = "sysmsg_receive";

// Nothing sends custom notifications yet; the registration is kept for when something does.
CallbackSlot<CustomNotificationAckCallback>& CustomAckSlot() {
    // Made on first use and never deleted, so the slot stays usable while other static objects are
    // destroyed at exit.
    static CallbackSlot<CustomNotificationAckCallback>* slot =
        new CallbackSlot<CustomNotificationAckCallback>;
    return *slot;
}

// Serves the requests whose reply is just a code and an unread count. The handler keeps its own
// copy of cb, so the caller's object may be gone when the reply comes. A reply without "unread"
// reports 0.
SdkCore::ReplyHandler ResReply(const SysmsgResCallback& cb) {
    return [cb](int code, const QJsonObject& data) {
        const int unread = data.value("unread").toInt();
        SdkCore::Instance().Deliver([&] {
            // The callback is optional for these requests, and calling an empty std::function
            // would throw.
            if (cb) cb(static_cast<NIMResCode>(code), unread);
        });
    };
}
}  // namespace

void nim_sysmsg_reg_sysmsg_cb(const std::string&, const ReceiveSysmsgCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_sysmsg_reg_sysmsg_cb")) return;
    // Has to come before the handler is built, because the handler calls cb without testing it.
    if (!cb) {
        core.SetPushHandler(kReceivePush, nullptr);
        return;
    }
    core.SetPushHandler(kReceivePush, [cb](const QJsonObject& data) {
        const SysMessage msg = SysMessage::FromJson(data.value("msg").toObject());
        SdkCore::Instance().Deliver([&] { cb(msg); });
    });
}

void nim_sysmsg_reg_custom_notification_ack_cb(const std::string&, const CustomNotificationAckCallback& cb) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_sysmsg_reg_custom_notification_ack_cb"))
        CustomAckSlot().Set(cb);
}

void nim_sysmsg_unreg_cb() {
    SdkCore::Instance().SetPushHandler(kReceivePush, nullptr);
    CustomAckSlot().Clear();
}

bool nim_sysmsg_query_msg_async(int limit, int64_t last_time, const std::string&,
                                const QuerySysmsgCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_sysmsg_query_msg_async")) return false;
    // The callback is required here, as the reply handler calls it untested.
    if (limit < 1 || !cb) return false;
    // The time travels as a double, which holds whole numbers exactly up to 9007199254740992; a
    // millisecond time such as 1700000000000 is far below that.
    return core.Request("sysmsg_query",
                        QJsonObject{{"limit", limit}, {"last_time", static_cast<double>(last_time)}},
                        [cb](int, const QJsonObject& data) {
                            // The result code is not passed on: a reply without "msgs" arrives as
                            // count 0 with an empty list.
                            std::list<SysMessage> msgs;
                            for (const QJsonValue& entry : data.value("msgs").toArray())
                                if (entry.isObject()) msgs.push_back(SysMessage::FromJson(entry.toObject()));
                            // Counted after parsing, so it always matches the list: three entries
                            // of which one is not an object give 2.
                            const int count = static_cast<int>(msgs.size());
                            const int unread = data.value("unread").toInt();
                            SdkCore::Instance().Deliver([&] { cb(count, unread, msgs); });
                        });
}

bool nim_sysmsg_read_all_async(const std::string&, const SysmsgResCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_sysmsg_read_all_async")) return false;
    return core.Request("sysmsg_read_all", QJsonObject(), ResReply(cb));
}

bool nim_sysmsg_set_status_async(int64_t msg_id, NIMSysMsgStatus status, const std::string&,
                                 const SetSysmsgStatusCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_sysmsg_set_status_async")) return false;
    return core.Request(
        "sysmsg_set_status",
        QJsonObject{{"msg_id", static_cast<double>(msg_id)}, {"status", static_cast<int>(status)}},
        [cb, msg_id](int code, const QJsonObject& data) {
            // The callback gets the msg_id captured from the call, not one from the reply, so a
            // refused change can still be matched to its message.
            const int unread = data.value("unread").toInt();
            SdkCore::Instance().Deliver([&] {
                if (cb) cb(static_cast<NIMResCode>(code), msg_id, unread);
            });
        });
}

bool nim_sysmsg_delete_all_async(const std::string&, const SysmsgResCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_sysmsg_delete_all_async")) return false;
    return core.Request("sysmsg_delete_all", QJsonObject(), ResReply(cb));
}

}  // namespace nim
