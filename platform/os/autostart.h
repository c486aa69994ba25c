#pragma once

#include <QString>

namespace kvos {

// Start with the desktop session: an XDG autostart entry "<config home>/autostart/<name>.desktop" that runs
// one program by its absolute path, without arguments, in a given working directory (the client reads its
// service.ini and settings from there).
class Autostart {
public:
    static QString entryPath(const QString& name);
    static bool write(const QString& name, const QString& program, const QString& workingDir);
    // True also when there was none.
    static bool remove(const QString& name);
    static bool exists(const QString& name);
    // The Exec value that starts exactly `program`: quoted, with the desktop-entry escapes, so spaces,
    // quotes, "$", "`", "\" and "%" in the path stay part of it.
    static QString execValue(const QString& program);
    // A string value with the desktop-entry escapes (backslash, line breaks, tab, a leading space).
    static QString stringValue(const QString& text);
};

}  // namespace kvos
