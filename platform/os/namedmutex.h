#pragma once

namespace kvos {

// A process-wide named lock that lives until the process ends. Nobody checks it: several holders may
// exist at once. Returns false when it could not be created.
bool CreateNamedMutex(const char* name);

// The per-user runtime directory for locks and sockets ($XDG_RUNTIME_DIR, else a 0700 folder in /tmp).
const char* RuntimeDir();

}  // namespace kvos
