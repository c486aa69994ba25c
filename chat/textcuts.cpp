/*
 * Shortens text for narrow places and keeps tool tips literal.
 */
#include "textcuts.h"

#include <QTextDocument>

QString cutText(const QString& text, int longFrom, int keep, bool* cut) {
    const bool shortened = text.size() >= longFrom;
    if (cut) *cut = shortened;
    return shortened ? text.left(keep) + "..." : text;
}

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // The span makes Qt read the tip as rich text, so the escaped characters show as typed.
    return "<span>" + text.toHtmlEscaped() + "</span>";
}
