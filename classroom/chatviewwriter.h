#pragma once

#include <QString>

#include <functional>

class QImage;
class QTextCursor;
class QTextEdit;

// Writes the classroom chat view's paragraphs: message headers and bodies, pictures and the one-line
// notices, each at a cursor where its line goes (ChatTimeline). A reader scrolled up keeps the place;
// one at the end follows what is added.
class ChatViewWriter {
public:
    // Runs `change` on the view's document keeping what the reader sees: a view at the end follows the
    // end; one scrolled up keeps the line at its top where it is, whatever was written above it.
    static void keepingPlace(QTextEdit* view, const std::function<void()>& change);

    // A paragraph of markup this program made (peer text inside it already escaped).
    static void writeHtml(QTextCursor& at, const QString& html);
    static void writeHeader(QTextCursor& at, const QString& nick, const QString& time, const QString& colour);
    // Header and body; `text` is the message as typed, emoticon codes and all.
    static void writeText(QTextCursor& at, const QString& nick, const QString& text, const QString& time,
                          const QString& colour);
    // The picture at `path` in the 200 x 200 box after its header; nothing when it does not load.
    static void writePicture(QTextEdit* view, QTextCursor& at, const QString& path);

    // A text line in a new paragraph at the end of the view.
    static void appendText(QTextEdit* view, const QString& nick, const QString& text, const QString& time,
                           const QString& colour);

    // The name colour: the user's own messages are shown under "我".
    static QString colourOf(const QString& nick);
    // Inserts `picture` at `cursor` as an image named "file:///" + path (the name the views open on a
    // double click), scaled into the 200 x 200 box.
    static void insertNamedImage(QTextEdit* edit, QTextCursor& cursor, const QString& path,
                                 const QImage& picture);
};
