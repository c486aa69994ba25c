#pragma once

#include <QString>
#include <QStringList>

namespace kvos {

// A program file that is opened once, checked as opened, and started from that same descriptor: swapping
// the name between the check and the start cannot run another file.
class CheckedProgram {
public:
    CheckedProgram() = default;
    ~CheckedProgram();
    CheckedProgram(const CheckedProgram&) = delete;
    CheckedProgram& operator=(const CheckedProgram&) = delete;

    // Opens `path` without following a link. True when it is a regular file of this user that neither group
    // nor others may write, in a folder of this user (or root) that neither group nor others may write.
    bool open(const QString& path, QString* why = nullptr);

    // Starts the opened file in a session of its own, in the working directory, with `arguments` and no
    // shell. False, with the reason, when it cannot be started (not executable, no interpreter, ...).
    bool startDetached(const QStringList& arguments, qint64* pid = nullptr, QString* why = nullptr);

private:
    void close();

    int m_fd = -1;
    QString m_path;
};

}  // namespace kvos
