#pragma once

#include <QString>

namespace kvos {

// Start with the desktop session: an XDG autostart entry "<config home>/autostart/<name>.desktop" that runs
// one program by its absolute path, without arguments.
class Autostart {
public:
    static QString entryPath(const QString& name);
    static bool write(const QString& name, const QString& program);
    // True also when there was none.
    static bool remove(const QString& name);
    static bool exists(const QString& name);
    // The Exec value that starts exactly `program`: quoted, with the desktop-entry escapes, so spaces,
    // quotes, "$", "`", "\" and "%" in the path stay part of it.
    static QString execValue(const QString& program);
};

}  // namespace kvos
