#include "logfield.h"

namespace {
// The first `maxChars` characters, escaped; `cut` says whether there were more.
QByteArray EscapedStart(const QString& text, int maxChars, bool* cut) {
    QString out;
    const int kept = qMin(text.size(), qMax(maxChars, 0));
    for (int i = 0; i < kept; ++i) {
        const QChar c = text[i];
        const ushort code = c.unicode();
        // C0 and C1 controls, DEL, and the line and paragraph separators some viewers break lines at.
        if (code < 0x20 || (code >= 0x7f && code < 0xa0))
            out += QString::asprintf("\\x%02x", code);
        else if (code == 0x2028 || code == 0x2029)
            out += QString::asprintf("\\u%04x", code);
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    *cut = kept < text.size();
    return out.toUtf8();
}
}  // namespace

QByteArray LogField(const QString& text, int maxChars) {
    bool cut = false;
    QByteArray line = EscapedStart(text, maxChars, &cut);
    if (cut) line += "...(" + QByteArray::number(text.size()) + " characters)";
    return line;
}

QByteArray LogField(const QByteArray& utf8, int maxChars) {
    // Decoding more than is kept would only cost time: a character takes at most four bytes.
    const int used = qMin(utf8.size(), 4 * (qMax(maxChars, 0) + 1));
    bool cut = false;
    QByteArray line = EscapedStart(QString::fromUtf8(utf8.constData(), used), maxChars, &cut);
    if (cut || used < utf8.size()) line += "...(" + QByteArray::number(utf8.size()) + " bytes)";
    return line;
}
