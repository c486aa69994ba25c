#pragma once

#include <QString>

class QImage;
class QTextCursor;
class QTextEdit;

// Writes the classroom chat view's paragraphs: message headers and bodies, pictures and the one-line
// notices. A reader scrolled up keeps the place; one at the end follows what is added.
class ChatViewWriter {
public:
    explicit ChatViewWriter(QTextEdit* view) : m_view(view) {}

    // A paragraph of markup this program made (peer text inside it already escaped).
    void appendHtml(const QString& html);
    void appendHeader(const QString& nick, const QString& time, const QString& colour);
    // Header and body; `text` is the message as typed, emoticon codes and all.
    void appendText(const QString& nick, const QString& text, const QString& time, const QString& colour);
    // Header and the picture at `path` in the 200 x 200 box; the header alone when it does not load.
    void appendImage(const QString& nick, const QString& time, const QString& path);

    // The name colour: the user's own messages are shown under "我".
    static QString colourOf(const QString& nick);
    // Inserts `picture` at `cursor` as an image named "file:///" + path (the name the views open on a
    // double click), scaled into the 200 x 200 box.
    static void insertNamedImage(QTextEdit* edit, QTextCursor& cursor, const QString& path,
                                 const QImage& picture);

private:
    QTextEdit* m_view;
};
