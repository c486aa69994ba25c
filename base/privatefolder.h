#pragma once

#include <QString>

// Makes `path` and its missing parents, each new folder 0700 whatever the umask; an existing folder
// keeps its mode. True when `path` is a folder this process can write.
bool MakePrivateFolder(const QString& path);

// Takes group and other write out of this process's umask, keeping what else it holds: what the program
// makes (its run folder, settings, logs) is never writable by others, whatever umask it was started with.
// Call first in main, before any thread starts.
void KeepNewFilesFromOthers();

// MakePrivateFolder, then opens `path` itself (never a link to a folder) for use through the descriptor
// (openat), or -1 with the reason in `why` when it is not a folder of this user's. One of this user's that
// was open to others is closed up and opened, with the reason in `why` all the same: what it holds may
// have been put there by anyone.
int OpenPrivateFolder(const QString& path, QString* why);
