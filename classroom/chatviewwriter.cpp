/*
 * Builds the chat view's lines as HTML fragments and images inserted at a text cursor, and puts
 * the scroll position right after a change. The append path runs its write inside the scroll
 * keeper, while the other writers insert straight at the caller's cursor and leave scrolling
 * alone. No state is kept between calls: everything lives in the view's document.
 */
#include "chatviewwriter.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include "chatbody.h"

namespace {
QImage chatSized(const QImage& picture) {
    // Small pictures keep their size. Larger ones shrink with their proportions: 400 x 100 gets
    // the box 200 x 100 and ends as 200 x 50.
    if (picture.width() <= 200 && picture.height() <= 200) return picture;
    return picture.scaled(qMin(picture.width(), 200), qMin(picture.height(), 200), Qt::KeepAspectRatio,
                          Qt::SmoothTransformation);
}
}  // namespace

void ChatViewWriter::keepingPlace(QTextEdit* view, const std::function<void()>& change) {
    QScrollBar* bar = view->verticalScrollBar();
    QAbstractTextDocumentLayout* layout = view->document()->documentLayout();
    // Read before the change, which can raise the maximum. A view too short to scroll has 0 == 0
    // and counts as at the end.
    const bool atEnd = bar->value() == bar->maximum();
    // The paragraph at the top of the view, followed through the change by a cursor at its start.
    const QTextBlock top = view->cursorForPosition(QPoint(0, 0)).block();
    // Text inserted above shifts this cursor along with its paragraph, so the paragraph is found
    // again afterwards.
    const QTextCursor topStart(top);
    const int intoTop = bar->value() - qRound(layout->blockBoundingRect(top).top());
    change();
    if (atEnd) {
        view->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
        return;
    }
    // With the bar at 130 and the paragraph's top at 100, intoTop is 30; 50 pixels added above
    // give 150 + 30 = 180.
    bar->setValue(qRound(layout->blockBoundingRect(topStart.block()).top()) + intoTop);
}

QString ChatViewWriter::colourOf(const QString& nick) {
    return nick == QString::fromUtf8("我") ? "#2e35c6" : "#3da72e";
}

void ChatViewWriter::writeHtml(QTextCursor& at, const QString& html) { at.insertHtml(html); }

void ChatViewWriter::writeHeader(QTextCursor& at, const QString& nick, const QString& time,
                                 const QString& colour) {
    // The nick is joined on after arg(), so a "%1" inside it stays plain text.
    writeHtml(at, QString("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:15px; "
                          "margin-bottom:15px;background-color:transparent;color:%1;\">")
                          .arg(colour) +
                      nick.toHtmlEscaped() + "\t" + time + "<br/></body></p></html>");
}

void ChatViewWriter::writeText(QTextCursor& at, const QString& nick, const QString& text, const QString& time,
                               const QString& colour) {
    writeHeader(at, nick, time, colour);
    at.insertHtml(
        "<html><body style = \"font-size:14px;\"><p style = \"width:224px;margin-top:5px; "
        "margin-bottom:15px;border-radius:6px;background-color:transparent;color:000000;\">" +
        chatBodyHtml(text) + "</body></p></html>");
}

void ChatViewWriter::writePicture(QTextEdit* view, QTextCursor& at, const QString& path) {
    const QImage picture(path);
    if (!picture.isNull()) insertNamedImage(view, at, path, picture);
}

void ChatViewWriter::appendText(QTextEdit* view, const QString& nick, const QString& text,
                                const QString& time, const QString& colour) {
    keepingPlace(view, [&] {
        QTextCursor at(view->document());
        at.movePosition(QTextCursor::End);
        // An empty document already has one paragraph; a new block there would leave a blank first
        // line.
        if (!view->document()->isEmpty()) at.insertBlock();
        writeText(at, nick, text, time, colour);
    });
}

void ChatViewWriter::insertNamedImage(QTextEdit* edit, QTextCursor& cursor, const QString& path,
                                      const QImage& picture) {
    const QString name = "file:///" + path;
    // Registered under the same name the format carries, which is how the document finds the
    // pixels to draw.
    edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), chatSized(picture));
    QTextImageFormat format;
    format.setName(name);
    cursor.insertImage(format);
}
