/*
 * Writes, removes and looks up a desktop entry whose path is worked out from the name in one
 * place, so all three agree on the file. Writing escapes the program and folder, builds the whole
 * text in memory and then saves it; a failed write or removal is logged and returned as false.
 */
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "log.h"

namespace kvos {

QString Autostart::entryPath(const QString& name) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/" + name +
           ".desktop";
}

// Two layers, quoting first: a$b becomes "a\$b", and the string escapes then make it "a\\$b".
// Readers undo them in the opposite order.
QString Autostart::execValue(const QString& program) {
    // Inside the quotes of an Exec argument these four need a backslash, and "%" starts a field code.
    QString quoted = "\"";
    for (const QChar c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Then the escapes of any string value of a desktop entry.
    return stringValue(quoted);
}

QString Autostart::stringValue(const QString& text) {
    QString value;
    // A single pass over the input, so the backslashes added here are not escaped again.
    for (const QChar c : text) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    // Leading spaces of a value are dropped by readers unless escaped.
    if (value.startsWith(' ')) value.replace(0, 1, "\\s");
    return value;
}

bool Autostart::write(const QString& name, const QString& program, const QString& workingDir) {
    const QString path = entryPath(name);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        LogWrite(LOG_ERROR, "autostart: cannot create the folder of %s", qPrintable(path));
        return false;
    }
    QString safeName = name;
    // A line break would end the Name line and turn the rest into a line of its own.
    safeName.replace('\n', ' ');
    // This arg() fills all three places at once, so a "%1" inside a path is not replaced.
    const QString entry = QString("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nPath=%3\nTerminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                              .arg(safeName, execValue(program), stringValue(workingDir));
    QSaveFile file(path);
    // Only commit() replaces the entry, so a failed write leaves an earlier one intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
        LogWrite(LOG_ERROR, "autostart: cannot write %s", qPrintable(path));
        return false;
    }
    return true;
}

bool Autostart::remove(const QString& name) {
    const QString path = entryPath(name);
    if (!QFile::exists(path)) return true;
    if (!QFile::remove(path)) {
        LogWrite(LOG_ERROR, "autostart: cannot remove %s", qPrintable(path));
        return false;
    }
    return true;
}

bool Autostart::exists(const QString& name) { return QFile::exists(entryPath(name)); }

}  // namespace kvos
