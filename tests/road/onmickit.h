#pragma once

// What the on-mic suites share: the on-mic messages a room member received, a student of the business
// server who raises the hand, and the room messages a member sends.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "Agreement.pb.h"
#include "businesspeer.h"
#include "classroomtestkit.h"
#include "procinfo.h"

namespace OnMicKit {

// "type status user" for each on-mic message (types 7 to 10) `peer` received; a queue list (9) gives
// its user ids joined by commas in place of the user.
inline QStringList Messages(ClassroomTestKit::ImPeer& peer, int onlyType = 0) {
    QStringList out;
    for (const QJsonObject& push : peer.pushes("chatroom_msg")) {
        const QJsonObject body =
            QJsonDocument::fromJson(push.value("msg").toObject().value("msg_attach").toString().toUtf8())
                .object();
        const int type = body.value("Msg_type").toInt();
        if (type < 7 || type > 10 || (onlyType && type != onlyType)) continue;
        QString user = body.value("UserId").toString();
        if (type == 9) {
            QStringList ids;
            for (const QJsonValue& entry : body.value("Data").toArray())
                ids << entry.toObject().value("UserId").toString();
            user = ids.join(',');
        }
        out << QString("%1 %2 %3").arg(type).arg(body.value("Status").toInt()).arg(user).trimmed();
    }
    return out;
}

// An on-mic message as the classroom sends it.
inline QString Body(int type, int status, const QString& user = QString(), const QString& nick = QString()) {
    QJsonObject body{{"Msg_type", type}, {"Status", status}};
    if (!user.isNull()) body.insert("UserId", user);
    if (!nick.isNull()) body.insert("NickName", nick);
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// A student raising the hand on the business server, as the hand button does.
inline bool RaiseHand(BusinessPeer& student, qint64 userId, const QString& nick) {
    ClassStudentOnWheatRequest request;
    request.set_classid(ClassroomTestKit::kClass);
    request.set_userid(userId);
    request.set_teacherid(ClassroomTestKit::kTeacher);
    request.set_nickname(nick.toStdString());
    if (!student.send(request)) return false;
    auto reply = student.next<ClassStudentOnWheatResponse>();
    if (reply && reply->result() == 1) return true;
    qWarning("%lld's raised hand: %s", static_cast<long long>(userId), reply ? "refused" : "no answer");
    return false;
}

using procinfo::CommandLine;
inline bool ProcessRuns(qint64 pid) { return procinfo::Runs(pid); }

}  // namespace OnMicKit
