#pragma once

#include <QStringList>

#include <unistd.h>

// The command that runs `command` with `library` (a file) made an empty one, in a mount namespace of its own:
// root's, or a user namespace's where the kernel gives one. What unshare or mount say starts with their name.
inline QStringList WithLibraryHidden(const QString& library, const QStringList& command) {
    return QStringList{"unshare", geteuid() == 0 ? "--mount" : "--map-root-user", "--mount", "sh",
                       "-c",      "mount --bind /dev/null \"$0\" && exec \"$@\"", library} +
           command;
}
