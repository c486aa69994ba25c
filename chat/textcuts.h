#pragma once

#include <QString>

// Shortened names and signatures of the IM windows, and tool tips safe for text a peer chose.

// `text` as shown where room is short: from `longFrom` characters on, its first `keep` characters and
// "..."; `cut` tells whether it was shortened (the full text then goes into the tool tip).
QString cutText(const QString& text, int longFrom, int keep, bool* cut = nullptr);

// A tool tip showing `text` as typed: Qt renders a tool tip that looks like markup as rich text.
QString plainToolTip(const QString& text);
