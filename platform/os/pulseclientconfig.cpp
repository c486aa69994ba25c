#include "pulseclientconfig.h"

#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdlib>

#include "log.h"
#include "namedmutex.h"

namespace kvos {

namespace {
const char kOwnPrefix[] = "kelvora-pulse-";

bool Exists(const std::string& path) { return QFileInfo::exists(QFile::decodeName(path.c_str())); }
}  // namespace

std::vector<std::string> PulseClientConfigFiles(const PulseClientEnvironment& env) {
    std::string main;
    if (env.clientConfig) {
        main = env.clientConfig;
    } else {
        std::vector<std::string> userFiles;
        if (env.configPath) {
            userFiles.push_back(std::string(env.configPath) + "/client.conf");
        } else {
            std::string home = env.home ? env.home : "";
            if (home.empty()) {
                const struct passwd* pw = getpwuid(getuid());
                if (pw && pw->pw_dir) home = pw->pw_dir;
            }
            if (!home.empty())
                userFiles = {home + "/.pulse/client.conf", home + "/.config/pulse/client.conf"};
        }
        main = env.systemFile;
        for (const std::string& file : userFiles)
            if (Exists(file)) {
                main = file;
                break;
            }
    }
    if (main.empty()) return {};
    std::vector<std::string> files{main};
    const QDir dropIns(QFile::decodeName((main + ".d").c_str()));
    // With links whose file is not there (yet): Debian's autospawn drop-in is one, to a file in /run.
    for (const QString& name : dropIns.entryList({"*.conf"}, QDir::Files | QDir::System, QDir::Name))
        files.push_back(QFile::encodeName(dropIns.filePath(name)).toStdString());
    return files;
}

std::string WritePulseClientConfig(const std::string& dir, const PulseClientEnvironment& env,
                                   std::string* why) {
    QByteArray text = "# Written by Kelvora: the sound server's own settings, with no shared memory.\n";
    for (const std::string& file : PulseClientConfigFiles(env)) {
        // The parser ends a line at a newline and a comment at ';' or '#'.
        if (file.find_first_of("\n;#") != std::string::npos) {
            if (why) *why = "cannot include " + file;
            return std::string();
        }
        text += ".include " + QByteArray::fromStdString(file) + "\n";
    }
    text += "enable-shm = no\n";
    const QByteArray hash = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(16);
    const std::string path = dir + "/" + kOwnPrefix + hash.toStdString() + ".conf";
    // The name stands for the content: a whole file of an earlier start is ours as it is. Writing it again
    // costs a sync to the disk on every start.
    QFile earlier(QFile::decodeName(path.c_str()));
    if (earlier.open(QIODevice::ReadOnly) && earlier.read(text.size() + 1) == text) return path;
    // Written whole and renamed into place: a process reading it sees the old file or the new, the same.
    QSaveFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (why) *why = "cannot write " + path + ": " + file.errorString().toStdString();
        return std::string();
    }
    return path;
}

void UsePulseWithoutSharedMemory() {
    const std::string dir = RuntimeDir();
    PulseClientEnvironment env;
    env.clientConfig = getenv("PULSE_CLIENTCONFIG");
    env.configPath = getenv("PULSE_CONFIG_PATH");
    env.home = getenv("HOME");
    // A program we started (Orvindo) inherits ours, which already includes the user's.
    if (env.clientConfig) {
        const QFileInfo inherited(QFile::decodeName(env.clientConfig));
        if (inherited.fileName().startsWith(kOwnPrefix) &&
            inherited.absolutePath() == QDir(QFile::decodeName(dir.c_str())).absolutePath())
            return;
    }
    std::string why;
    const std::string path = WritePulseClientConfig(dir, env, &why);
    if (path.empty()) {
        LogWrite(LOG_ERROR, "audio: the sound server's connections keep shared memory: %s", why.c_str());
        return;
    }
    setenv("PULSE_CLIENTCONFIG", path.c_str(), 1);
    LogWrite(LOG_NOTE, "audio: the sound server's connections take no shared memory (%s)", path.c_str());
}

}  // namespace kvos
