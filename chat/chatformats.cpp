/*
 * Builds the HTML pieces of one chat message and resolves the sender's name, keeping no state.
 * ChatForm::appendMessage puts header, time and body into a view in that order; a picture message
 * uses just the first two. The View argument selects the layout of the conversation or the
 * narrower history pane, and `own` selects the colour.
 */
#include "chatformats.h"

#include <QDateTime>

#include "chatbody.h"

namespace ChatFormats {

namespace {
const char kOwnColour[] = "#0367b1";
const char kOtherColour[] = "#3da72e";
const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
}  // namespace

QString header(const QString& name, bool own, View view) {
    const QString width = view == View::Conversation ? "width:300px;height:60px;" : "width:224px;";
    const QString margin = view == View::Conversation ? "margin-top:15px;" : "margin-top:5px;";
    // One arg call fills all four places without rescanning what it inserts, so a name containing
    // "%1" stays as typed. The name is a peer's text and is escaped before it joins the markup.
    return QStringLiteral(
               "<html><p style = \"%1 dir='ltr';%2 margin-bottom:5px;background-color:transparent;"
               "color:%3;font-size:13px;\">%4</p></html>")
        .arg(width, margin, own ? kOwnColour : kOtherColour,
             QStringLiteral("%1     ").arg(name).toHtmlEscaped());
}

QString time(const QString& time, bool own, View view) {
    // Text that does not match the pattern gives an invalid date, and its empty string leaves the
    // line blank.
    const QString shown = QDateTime::fromString(time, kTimeFormat).toString(kTimeFormat);
    QString margins;
    if (view == View::History)
        margins = "width:224px;margin-top:5px; margin-bottom:5px;";
    else if (own)
        margins = "width:300px;height:60px;margin-top:15px; margin-bottom:5px;";
    else
        margins = "width:300px;height:60px;margin-top:5px; margin-bottom:15px;";
    return QStringLiteral(
               "<html><body style = \"font-size:13px;\"><p style = \"%1background-color:transparent;"
               "color:%2;\">%3</body></p></html>")
        .arg(margins, own ? kOwnColour : kOtherColour, shown);
}

// chatBodyHtml does the escaping, so `html` must not be escaped again. The result is not null even
// for an empty text, which keeps appendMessage off its picture branch.
QString body(const ChatContent& content, View view) {
    const QString html = chatBodyHtml(content);
    const QString style =
        view == View::Conversation
            ? "width:224px; dir='ltr';margin-top:5px; margin-bottom:15px;background-color:#ffffff;"
              "color:#000000;font-size:16px;"
            : "width:224px; dir='ltr';margin-top:5px; margin-bottom:15px;background-color:transparent;"
              "color:#000000;font-size:15px;";
    return QStringLiteral("<html><p style = \"%1\">%2</p></html>").arg(style, html);
}

// Our nick is returned unchanged because appendMessage recognises our messages by it. An accid
// that is neither side's gets the fixed "unknown sender" text.
QString senderName(const std::string& sender, const QString& contactAccid, const QString& contactName,
                   const QString& ownAccid, const QString& ownNick) {
    const QString from = QString::fromStdString(sender);
    if (from == contactAccid) return contactName;
    if (from == ownAccid) return ownNick;
    return QStringLiteral("未知发送者");
}

}  // namespace ChatFormats
