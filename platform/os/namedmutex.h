#pragma once

#include <string>

namespace kvos {

// A process-wide named lock that lives until the process ends. Nobody checks it: several holders may
// exist at once. Returns false when it could not be created.
bool CreateNamedMutex(const char* name);

// The per-user runtime directory for locks and sockets: $XDG_RUNTIME_DIR, else a private folder in /tmp,
// else (when that one is not private) a private folder under the user's data directory.
const char* RuntimeDir();

// RuntimeDir's choice, from the given candidates.
std::string ChooseRuntimeDir(const char* xdgRuntimeDir, const std::string& sharedTemp,
                             const std::string& ownData);

// Makes `path` a folder only this user can reach: created 0700 when missing. False, with the reason, when it
// is a link or not a folder, belongs to another user or is open to group or others (nothing is changed).
bool MakePrivateDir(const std::string& path, std::string* why = nullptr);

}  // namespace kvos
