#include "namedmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvos {

const char* RuntimeDir() {
    static const std::string dir = [] {
        const char* xdg = getenv("XDG_RUNTIME_DIR");
        struct stat info;
        if (xdg && *xdg && stat(xdg, &info) == 0 && S_ISDIR(info.st_mode)) return std::string(xdg);
        std::string fallback = "/tmp/kelvora-" + std::to_string(getuid());
        mkdir(fallback.c_str(), 0700);
        return fallback;
    }();
    return dir.c_str();
}

bool CreateNamedMutex(const char* name) {
    std::string path = std::string(RuntimeDir()) + "/" + name + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Shared, so a second client holds it too; the descriptor stays open until the process ends.
    return flock(fd, LOCK_SH | LOCK_NB) == 0;
}

}  // namespace kvos
