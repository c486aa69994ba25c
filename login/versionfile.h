#pragma once

#include <QString>

// "pc.bin" in the working directory: the client's own version, "version=" followed by the version text.
class VersionFile {
public:
    static const char* const DefaultVersion;  // "1.0.1"

    // The version a file text gives: the text between the first "=" and the next "=" or the end, kept
    // unchanged (a line end after the value stays part of it); the default when that piece is empty or the
    // text holds no "=".
    static QString parse(const QString& text);

    // Reads the file; a missing file is created holding "version=" and gives the default.
    static QString read(const QString& path = QStringLiteral("pc.bin"));
};
