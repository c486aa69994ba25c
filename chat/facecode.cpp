/*
 * Converts emoticons between picture name, bracketed code and image tag, in each case overwriting
 * the caller's string.
 */
#include "facecode.h"

#include <QFileInfo>

// ":/Face/[a]" is cut at its first "[" to "[a]", and text after the "]" is dropped. A name without
// "[" is read from its start.
void faceCodeFromImageName(QString& name) {
    const int open = name.indexOf('[');
    const QString from = open < 0 ? name : name.mid(open);
    const int close = from.indexOf(']');
    name = close < 0 ? QString() : from.left(close + 1);
}

void replaceFaceCodes(QString& text) {
    QString out;
    QString rest = text;
    // Each pass moves at least one character from `rest` to `out` or leaves the loop, so the scan
    // ends.
    while (rest.contains('[') && rest.contains(']')) {
        const int open = rest.indexOf('[');
        out += rest.left(open);
        rest.remove(0, open);

        const int nextOpen = rest.indexOf('[', 1);
        const int nextClose = rest.indexOf(']', 1);
        if (nextOpen >= 0 && (nextClose < 0 || nextOpen < nextClose)) {
            // "[a[b]": the first bracket is plain text, the scan goes on from the second one.
            out += rest.left(nextOpen);
            rest.remove(0, nextOpen);
            continue;
        }
        if (nextClose < 0) break;  // a "]" only before this "[": the rest stays as typed
        const QString code = rest.left(nextClose + 1);
        rest.remove(0, nextClose + 1);
        QString tag = QString(":/Face/%1").arg(code);
        // The ":/" path is looked up in the compiled-in resources, so an unknown code falls
        // through to the plain text branch.
        if (QFileInfo(tag).isFile()) {
            makeImageTag(tag);
            out += tag;
        } else {
            out += code;
        }
    }
    text = out + rest;
}

void makeImageTag(QString& path) { path = QString("<img src=\"%1\"/>").arg(path); }
