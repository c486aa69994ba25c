#pragma once

#include <QString>

// Makes `path` and its missing parents, each new folder 0700 whatever the umask; an existing folder
// keeps its mode. True when `path` is a folder this process can write.
bool MakePrivateFolder(const QString& path);
