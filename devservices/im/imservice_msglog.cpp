// Message history of the IM service, over the messages the message area keeps per pair of accounts.
// Both answers hold {msgs}, each message with "talk_id" = the other account:
//   "msglog_query_local" {id, to_type 0, limit, anchor_time}: the newest `limit` messages older than
//       anchor_time (0: all), newest first.
//   "msglog_query_online" {id, to_type 0, limit, from_time, end_time, end_msg_id, reverse}: messages
//       from from_time to end_time (0: now), both included, without the one whose server id is
//       end_msg_id; newest first from the end, or with reverse oldest first from the start.
// A limit above 100 is cut to 100.
#include <QJsonArray>

#include "imservice.h"
#include "imservice_args.h"
#include "imservice_talk.h"
#include "imservicearea.h"
#include "imservicerequest.h"

namespace {
constexpr int kPageSize = 100;
}  // namespace

class ImMsgLogArea : public ImServiceArea {
public:
    using ImServiceArea::ImServiceArea;

    void addRequests(QHash<QString, Handler>& handlers) override {
        handlers.insert("msglog_query_local", [this](const ImServiceRequest& r) { query(r, false); });
        handlers.insert("msglog_query_online", [this](const ImServiceRequest& r) { query(r, true); });
    }

private:
    void query(const ImServiceRequest& request, bool online) {
        const QJsonObject& args = request.args();
        QString id;
        qint64 toType = 0, limit = 0, anchor = 0, fromTime = 0, endTime = 0, endMsgId = 0;
        const QJsonValue reverse = args.value("reverse");
        if (!imargs::Int(args, "to_type", 0, 0, &toType)) {
            request.fail(414, "only one-to-one history (to_type 0)");
            return;
        }
        if (!imargs::Text(args, "id", imargs::kMaxAccidLength, &id) || id.isEmpty() ||
            !imargs::Int(args, "limit", 1, imargs::kMaxTime, &limit) ||
            !imargs::Int(args, "anchor_time", 0, imargs::kMaxTime, &anchor, true) ||
            !imargs::Int(args, "from_time", 0, imargs::kMaxTime, &fromTime, true) ||
            !imargs::Int(args, "end_time", 0, imargs::kMaxTime, &endTime, true) ||
            !imargs::Int(args, "end_msg_id", 0, imargs::kMaxTime, &endMsgId, true) ||
            !(reverse.isUndefined() || reverse.isBool())) {
            request.fail(414, "id must be an account id, limit at least 1, times and ids 0 or more");
            return;
        }
        const auto* talk = dynamic_cast<ImTalkArea*>(service().area("talk"));
        if (!talk) {
            request.fail(500, "no message area");
            return;
        }
        limit = std::min<qint64>(limit, kPageSize);
        const QList<QJsonObject> all = talk->history(request.account(), id);
        const auto wanted = [&](const QJsonObject& msg) {
            const qint64 time = qint64(msg.value("time").toDouble());
            if (!online) return anchor == 0 || time < anchor;
            return time >= fromTime && (endTime == 0 || time <= endTime) &&
                   qint64(msg.value("server_msg_id").toDouble()) != endMsgId;
        };
        QJsonArray msgs;
        const auto take = [&](const QJsonObject& msg) {
            if (msgs.size() >= limit || !wanted(msg)) return;
            QJsonObject seen = msg;
            seen.insert("talk_id", id);
            msgs.append(seen);
        };
        if (online && reverse.toBool())
            for (auto it = all.cbegin(); it != all.cend(); ++it) take(*it);
        else
            for (auto it = all.crbegin(); it != all.crend(); ++it) take(*it);
        request.reply(QJsonObject{{"msgs", msgs}});
    }
};

KV_REGISTER_IM_AREA("msglog", ImMsgLogArea);
