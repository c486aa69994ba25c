/*
 * Picks one folder per process for lock files and takes shared locks there. RuntimeDir() runs
 * ChooseRuntimeDir() on its first call and keeps the answer. The environment's folder is taken if
 * it is a folder, while the two fallbacks must pass MakePrivateDir(). CreateNamedMutex() then
 * opens a file in that folder and locks it.
 */
#include "namedmutex.h"
#include "privatefolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dataprotection.h"
#include "log.h"

namespace kvos {

bool MakePrivateDir(const std::string& path, std::string* why) {
    auto refuse = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // A folder that already exists is no failure here; it has to pass the same checks below as a
    // new one.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return refuse(strerror(errno));
    struct stat info;
    // lstat: a link planted by someone else must not lead our locks elsewhere.
    if (lstat(path.c_str(), &info) != 0) return refuse(strerror(errno));
    if (!S_ISDIR(info.st_mode)) return refuse("not a folder");
    if (info.st_uid != geteuid()) return refuse("owned by another user");
    if (info.st_mode & (S_IRWXG | S_IRWXO)) return refuse("open to group or others");
    return true;
}

std::string ChooseRuntimeDir(const char* xdgRuntimeDir, const std::string& sharedTemp,
                             const std::string& ownData) {
    struct stat info;
    if (xdgRuntimeDir && *xdgRuntimeDir && stat(xdgRuntimeDir, &info) == 0 && S_ISDIR(info.st_mode))
        return xdgRuntimeDir;
    std::string why;
    if (MakePrivateDir(sharedTemp, &why)) return sharedTemp;
    // Another user could have made it first to lock this user's accounts out.
    LogWrite(LOG_ERROR, "runtime folder %s refused (%s), using %s", sharedTemp.c_str(), why.c_str(),
             ownData.c_str());
    // mkdir makes only the last level of a path, so the parent has to be there before ownData
    // itself is made.
    MakePrivateFolder(QFileInfo(QFile::decodeName(QByteArray::fromStdString(ownData))).path());
    if (!MakePrivateDir(ownData, &why))
        LogWrite(LOG_ERROR, "runtime folder %s refused too (%s)", ownData.c_str(), why.c_str());
    return ownData;
}

const char* RuntimeDir() {
    // Set once, so the pointer handed out stays valid and later changes to the environment have no
    // effect.
    static const std::string dir =
        ChooseRuntimeDir(getenv("XDG_RUNTIME_DIR"), "/tmp/kelvora-" + std::to_string(getuid()),
                         QFile::encodeName(UserDataDir() + "/kelvora/run").toStdString());
    return dir.c_str();
}

bool CreateNamedMutex(const char* name) {
    std::string path = std::string(RuntimeDir()) + "/" + name + ".lock";
    // A flock lasts while any copy of the descriptor is open, so O_CLOEXEC keeps programs we start
    // from holding it on.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Shared, so a second client holds it too; the descriptor stays open until the process ends.
    return flock(fd, LOCK_SH | LOCK_NB) == 0;
}

}  // namespace kvos
