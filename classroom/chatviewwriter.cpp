#include "chatviewwriter.h"

#include <QImage>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include "chatbody.h"

namespace {
QImage chatSized(const QImage& picture) {
    if (picture.width() <= 200 && picture.height() <= 200) return picture;
    return picture.scaled(qMin(picture.width(), 200), qMin(picture.height(), 200), Qt::KeepAspectRatio,
                          Qt::SmoothTransformation);
}

// Runs `add`, then follows the end when the reader was there.
template <typename Add>
void keepingPlace(QTextEdit* view, Add add) {
    QScrollBar* bar = view->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    add();
    if (atEnd) {
        view->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    }
}
}  // namespace

QString ChatViewWriter::colourOf(const QString& nick) {
    return nick == QString::fromUtf8("我") ? "#2e35c6" : "#3da72e";
}

void ChatViewWriter::appendHtml(const QString& html) { m_view->append(html); }

void ChatViewWriter::appendHeader(const QString& nick, const QString& time, const QString& colour) {
    appendHtml(QString("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:15px; "
                       "margin-bottom:15px;background-color:transparent;color:%1;\">")
                   .arg(colour) +
               nick.toHtmlEscaped() + "\t" + time + "<br/></body></p></html>");
}

void ChatViewWriter::appendText(const QString& nick, const QString& text, const QString& time,
                                const QString& colour) {
    keepingPlace(m_view, [&] {
        appendHeader(nick, time, colour);
        QTextCursor cursor(m_view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertHtml(
            "<html><body style = \"font-size:14px;\"><p style = \"width:224px;margin-top:5px; "
            "margin-bottom:15px;border-radius:6px;background-color:transparent;color:000000;\">" +
            chatBodyHtml(text) + "</body></p></html>");
    });
}

void ChatViewWriter::appendImage(const QString& nick, const QString& time, const QString& path) {
    keepingPlace(m_view, [&] {
        appendHeader(nick, time, colourOf(nick));
        const QImage picture(path);
        if (picture.isNull()) return;
        QTextCursor cursor(m_view->document());
        cursor.movePosition(QTextCursor::End);
        insertNamedImage(m_view, cursor, path, picture);
    });
}

void ChatViewWriter::insertNamedImage(QTextEdit* edit, QTextCursor& cursor, const QString& path,
                                      const QImage& picture) {
    const QString name = "file:///" + path;
    edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), chatSized(picture));
    QTextImageFormat format;
    format.setName(name);
    cursor.insertImage(format);
}
