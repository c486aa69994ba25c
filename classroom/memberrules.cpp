/*
 * Turns chat-room data into what the classroom shows and decides: member rows, the effect of a
 * notification, chat lines as HTML, and whose notices count. The functions keep no state and work
 * from their arguments alone. Notification texts leave greyTexts() as plain text and are escaped
 * once, when a line function wraps them in markup.
 */
#include "memberrules.h"

#include <QFontMetrics>

#include <limits>

namespace MemberRules {

// Reads digits up to the first other character: "123abc" gives 123, "abc" and an empty account
// give 0. A number too large for qint64 also gives 0 instead of a wrapped id.
qint64 leadingId(const QString& account) {
    quint64 value = 0;
    constexpr quint64 kMax = static_cast<quint64>(std::numeric_limits<qint64>::max());
    for (const QChar c : account) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        const quint64 digit = static_cast<quint64>(c.unicode() - '0');
        // Tests before multiplying, so nothing overflows. With 922337203685477580 read, a next
        // digit 7 gives exactly the qint64 maximum and is accepted; for 8 the limit drops to
        // 922337203685477579 and the result is 0.
        if (value > (kMax - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return static_cast<qint64>(value);
}

QFont rowFont() {
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPointSize(12);
    return font;
}

QString displayText(const QString& nick, const QString& account, const QFont& font) {
    const QString suffix = " (" + account + ")";
    const QString whole = nick + suffix;
    if (QFontMetrics(font).boundingRect(whole).width() <= 230) return whole;
    // Cuts once, by three characters and not by measured width: a 10-character nick keeps 7 and
    // gets the dots. A nick of three or fewer becomes just "...". The account stays whole, and
    // painting elides what is still too wide.
    return nick.left(qMax(0, nick.size() - 3)) + "..." + suffix;
}

MemberItemInfo memberRow(const nim_chatroom::ChatRoomMemberInfo& info, const QString& teacherId,
                         bool typeFromService, const QPixmap& avatar, const QFont& font) {
    MemberItemInfo row;
    row.account = QString::fromStdString(info.account_id_);
    row.id = leadingId(row.account);
    row.displayText = displayText(QString::fromStdString(info.nick_), row.account, font);
    row.avatar = avatar;
    row.avatarUrl = QString::fromStdString(info.avatar_);
    row.type = info.type_;
    row.muted = info.is_muted_;
    row.state = info.state_;
    row.staffConfirmed = typeFromService;
    // The class's teacher id outranks the type the service reported. The empty test keeps an
    // unknown teacher id from matching a row with an empty account.
    if (!teacherId.isEmpty() && row.account == teacherId) {
        row.staffConfirmed = true;
        row.type = nim_chatroom::kNIMChatRoomMemberTypeManager;
    }
    return row;
}

Effect effectOf(int id) {
    switch (id) {
        case nim_chatroom::kNIMChatRoomNotificationIdMemberIn:
            return Effect::MemberEntered;
        case nim_chatroom::kNIMChatRoomNotificationIdMemberExit:
            return Effect::MemberLeft;
        case nim_chatroom::kNIMChatRoomNotificationIdAddMute:
            return Effect::Muted;
        case nim_chatroom::kNIMChatRoomNotificationIdRemoveMute:
            return Effect::Unmuted;
        case nim_chatroom::kNIMChatRoomNotificationIdMemberKicked:
            return Effect::Kicked;
        // None means no change to the member list; greyTexts() may still have a line for the same
        // id.
        default:
            return Effect::None;
    }
}

QStringList greyTexts(const nim_chatroom::ChatRoomNotification& n) {
    const char* perTarget = nullptr;
    switch (n.id_) {
        case 303:
            perTarget = "%1 被 %2拉黑";
            break;
        case 304:
            perTarget = "%1 被 %2 解除拉黑";
            break;
        case 305:
            perTarget = "%1 被 %2 禁言";
            break;
        case 306:
            perTarget = "%1 被 %2 解除禁言";
            break;
        case 307:
            perTarget = "%1 被 %2 设置为管理员";
            break;
        case 308:
            perTarget = "%1 被 %2 取消管理员";
            break;
        case 309:
            perTarget = "%1 被 %2 设置为固定成员";
            break;
        case 310:
            perTarget = "%1 被 %2 取消固定成员";
            break;
        case 311:
            // This notice and the next name no target, so they return at once and skip the loop
            // below.
            return {QString::fromUtf8("%1 关闭了聊天室").arg(QString::fromStdString(n.operator_nick_))};
        case 312:
            return {QString::fromUtf8("聊天室信息更新了")};
        case 313:
            perTarget = "%1 被 %2 踢出了聊天室";
            break;
        case 314:
            perTarget = "%1 被 %2 临时禁言";
            break;
        case 315:
            perTarget = "%1 被 %2 取消禁言";
            break;
        default:
            return {};
    }
    QStringList lines;
    const QString op = QString::fromStdString(n.operator_nick_);
    // One line per target: two muted nicks give two lines, no targets give none. Both names go in
    // with a single arg() call, so a nick containing "%2" is not filled in.
    for (const std::string& target : n.target_nick_)
        lines << QString::fromUtf8(perTarget).arg(QString::fromStdString(target), op);
    return lines;
}

namespace {
// Puts the text into the markup as it is, so callers must escape it first.
QString pale(const char* colour, const QString& escaped) {
    return QString(
               "<p style= \"color:%1;margin-top:5px; margin-bottom:5px;\"><span style= "
               "\"background-color:#f8fafa\">%2</span></p>")
        .arg(QLatin1String(colour), escaped);
}
}  // namespace

QString greyLine(const QString& text) { return pale("#a0a0a0", text.toHtmlEscaped()); }
QString orangeLine(const QString& text) { return pale("#ff5300", text.toHtmlEscaped()); }

QString flowerLine(const QString& nick) {
    // Only the nick is escaped; the rest is this function's own markup, and escaping the whole
    // would show the image tag as text.
    return "<p style= \"margin-top:10px; margin-bottom:10px;\"><span style = \"background-color:#d9d9d9;\">"
           "<span style = \"border-radius:2px;\">" +
           nick.toHtmlEscaped() + " " + QString::fromUtf8("送给老师") +
           "  <img src=\":/ClassRoom/Resources/ClassRoom/send_flower.png\"/></span></p>";
}

QString arrivalLine(const QString& nick, bool entered) {
    // The nick goes in raw because orangeLine() escapes the finished sentence; escaping it here
    // too would show "&" as "&amp;".
    return orangeLine(QString::fromUtf8(entered ? "%1进入教室" : "%1退出教室").arg(nick));
}

bool roomMuteSenderEntitled(const std::string& sender, const QString& teacherId, bool senderConfirmedStaff) {
    if (sender.empty()) return true;
    // While the teacher id is unknown it matches nobody, and a named sender is judged by
    // senderConfirmedStaff alone.
    if (!teacherId.isEmpty() && QString::fromStdString(sender) == teacherId) return true;
    return senderConfirmedStaff;
}

bool arrivalSenderEntitled(const std::string& sender, const std::string& named) {
    // Two empty strings would compare equal, so a notice that names nobody is refused first.
    return !named.empty() && sender == named;
}

// The first reason that applies wins: with the room lost and the member muted, the reconnecting
// text shows. An empty result means there is nothing to tell.
QString InputLock::text() const {
    if (roomLost) return QString::fromUtf8("聊天重连中，连上后可以发言…");
    if (ownMuted) return QString::fromUtf8("您已被管理员禁言！");
    if (locked()) return QString::fromUtf8("全体禁言,仅管理员可以发言！");
    return QString();
}

}  // namespace MemberRules
