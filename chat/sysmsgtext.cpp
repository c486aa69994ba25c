/*
 * Turns a system message into display text. The attachment's "vt" picks the sentence and the
 * status it implies, and a second function turns a status into a button label. For example,
 * {"vt":4} in a type 2 message gives the refusal sentence and status 2, whose label is "已拒绝".
 */
#include "sysmsgtext.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace SysMsgText {

QString infoText(int type, const std::string& attach, int64_t timetag, int* status) {
    *status = 0;
    if (type != 0 && type != 1 && type != 2 && type != 3 && type != 5) return QString();
    // A peer writes the attachment: only an object with an integer "vt" says anything.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(attach));
    const QJsonValue vt = doc.isObject() ? doc.object().value("vt") : QJsonValue();
    // toInt yields 0 for a number that is not whole, such as 2.5, so it ends in the default
    // branch.
    const int value = vt.isDouble() ? vt.toInt() : 0;
    // timetag is in milliseconds: 1700000000999 becomes 1700000000 seconds.
    const QString time = QDateTime::fromSecsSinceEpoch(timetag / 1000).toString("yyyy-MM-dd hh:mm:ss");
    switch (value) {
        case 1:
            *status = 1;
            return QStringLiteral("%1 主动添加你为好友").arg(time);
        case 2:
            // Status stays 0 here, because the request still awaits the user's answer.
            return QStringLiteral("%1 请求添加你为好友").arg(time);
        case 3:
            *status = 1;
            return QStringLiteral("%1 同意添加你为好友").arg(time);
        case 4:
            *status = 2;
            return QStringLiteral("%1 拒绝添加你为好友").arg(time);
        default:
            return QString();
    }
}

QString statusText(int status) {
    switch (status) {
        case 1:
            return QStringLiteral("已同意");
        case 2:
            return QStringLiteral("已拒绝");
        case 4:
            return QStringLiteral("已删除");
        case 5:
            return QStringLiteral("已失效");
        default:
            return QString();
    }
}

}  // namespace SysMsgText
