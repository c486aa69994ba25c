#include "chatbody.h"

#include "facecode.h"

QString chatBodyHtml(const QString& text) {
    QString body = text.toHtmlEscaped();
    // The emoticon names hold nothing that escaping changes, so codes survive it intact.
    replaceFaceCodes(body);
    body.replace("\n", "<br/>");
    return body;
}

QString chatBodyHtml(const ChatContent& content) {
    QString body;
    int from = 0;
    // Text runs and pictures are joined apart, so a path never passes through the code scan.
    for (auto it = content.images.constBegin(); it != content.images.constEnd(); ++it) {
        const int at = it.key();
        if (at < from || at >= content.text.size()) continue;
        body += chatBodyHtml(content.text.mid(from, at - from));
        QString tag = it.value().toHtmlEscaped();
        makeImageTag(tag);
        body += tag;
        from = at + 1;
    }
    body += chatBodyHtml(content.text.mid(from));
    return body;
}
