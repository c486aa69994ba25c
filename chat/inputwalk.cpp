/*
 * Splits the input document into picture files and one text. It lists the placeholder characters
 * of the plain text, then walks the document's fragments and decides for the n-th picture what the
 * n-th placeholder becomes: nothing for a picture file sent on its own, a code for an emoticon.
 * Finally it rebuilds the text around those decisions. Both passes must count pictures in the same
 * order, or codes would land in the wrong places.
 */
#include "inputwalk.h"

#include <QFileInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QVector>

#include "facecode.h"
#include "picturefolder.h"

namespace {
const QChar kObject(QChar::ObjectReplacementCharacter);
const char kFilePrefix[] = "file:///";
}  // namespace

QString localPicturePath(const QString& imageName) {
    if (!imageName.startsWith(kFilePrefix)) return QString();
    QString path = imageName.mid(int(sizeof(kFilePrefix)) - 1);
    const int lineEnd = path.indexOf('\n');
    if (lineEnd >= 0) path.truncate(lineEnd);
    return path;
}

InputWalk walkInput(const QTextDocument* input) {
    InputWalk walk;
    // simplified() collapses whitespace but keeps the placeholder characters, so their number and
    // order still match the document's pictures.
    const QString text = input->toPlainText().simplified();
    // The n-th picture of the document owns the n-th placeholder of the text; each gets what replaces it.
    QVector<int> places;
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == kObject) places.append(i);
    // An entry that stays empty while `replaced` is true removes the placeholder; that is the case
    // of a picture file.
    QVector<QString> replacement(places.size());
    QVector<bool> replaced(places.size(), false);

    int n = 0;
    for (QTextBlock block = input->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid()) continue;
            // A fragment holds one placeholder per picture character.
            for (int k = 0; k < fragment.length(); ++k, ++n) {
                const QString name = image.name();
                if (name.contains(kFilePrefix)) {
                    const QString path = localPicturePath(name);
                    const QString suffix = QFileInfo(path).suffix();
                    // The continue still runs the loop's ++n, so the pictures after this one keep
                    // their own placeholders.
                    if (fileTypeFolder(suffix.toStdString()) != "image") continue;  // stays in the text
                    walk.picturePaths.append(path);
                    if (n < places.size()) replaced[n] = true;
                } else {
                    QString code = name;
                    faceCodeFromImageName(code);
                    if (n < places.size()) {
                        replacement[n] = code;
                        replaced[n] = true;
                    }
                }
            }
        }
    }

    int from = 0;
    for (int i = 0; i < places.size(); ++i) {
        // With placeholder P, "aPb" has its place at 1: "a" is copied, then the replacement "[x]",
        // and `from` becomes 2, so the tail adds "b" for "a[x]b".
        walk.text += text.mid(from, places[i] - from);
        walk.text += replaced[i] ? replacement[i] : QString(kObject);
        from = places[i] + 1;
    }
    walk.text += text.mid(from);
    // A removed picture leaves its neighbouring blanks: two screenshots on two lines send no text.
    walk.text = walk.text.simplified();
    return walk;
}
