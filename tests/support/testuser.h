#pragma once
// CI runs the suites as root, users never do. Run as root, what a user runs (the services with their media
// nodes, the clients, Orvindo, a sound server) runs as the unprivileged `nobody`, in folders it owns, so
// that the ordinary user's path is what CI proves. Run as anyone else, nothing changes.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct TestUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool dropping = false;  // this process is root: children drop to the user

    static TestUser get() {
        TestUser user;
        if (::geteuid() != 0) return user;
        const passwd* nobody = ::getpwnam("nobody");
        const group* nogroup = ::getgrnam("nogroup");
        if (!nobody) {
            std::fprintf(stderr,
                         "run as root, the suite's programs run as `nobody`, which this system lacks\n");
            std::exit(1);
        }
        user.uid = nobody->pw_uid;
        user.gid = nogroup ? nogroup->gr_gid : nobody->pw_gid;
        user.dropping = true;
        return user;
    }

    // A second user for a suite that runs two at once: as root, a uid and gid that no account or group of
    // the system has, so that the suite is the same on every machine and its programs meet a user without a
    // passwd entry (as one from a directory service this machine does not reach). Otherwise the caller.
    static TestUser second() {
        TestUser user;
        if (::geteuid() != 0) return user;
        for (uid_t id = 64999; id > 60000; --id) {
            if (::getpwuid(id) || ::getgrgid(gid_t(id))) continue;
            user.uid = id;
            user.gid = gid_t(id);
            user.dropping = true;
            return user;
        }
        std::fprintf(stderr, "run as root, no free uid from 60001 to 64999 for a second unprivileged user\n");
        std::exit(1);
    }

    // What USER and LOGNAME say: the account's name, or one made of the uid when it has none.
    QString name() const {
        const passwd* account = ::getpwuid(uid);
        return account ? QString::fromLocal8Bit(account->pw_name) : "uid" + QString::number(uid);
    }

    // Drops this process to the user; only async-signal-safe calls, for between fork and exec. Changing the
    // credentials clears the parent-death signal: set it after.
    bool drop() const {
        return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
               ::setresuid(uid, uid, uid) == 0;
    }

    // Why the user cannot run `program` (a folder above it or the file closed to it); empty when it can.
    std::string cannotRun(const std::string& program) const {
        if (!dropping) return {};
        auto allows = [&](const struct stat& st, mode_t bits) {
            const mode_t granted = st.st_uid == uid   ? (st.st_mode >> 6) & 7
                                   : st.st_gid == gid ? (st.st_mode >> 3) & 7
                                                      : st.st_mode & 7;
            return (granted & bits) == bits;
        };
        struct stat st {};
        for (size_t slash = program.find('/', 1); slash != std::string::npos;
             slash = program.find('/', slash + 1)) {
            const std::string folder = program.substr(0, slash);
            if (::stat(folder.c_str(), &st) == 0 && !allows(st, 1))
                return folder + " is closed to the unprivileged user the suite runs " + program +
                       " as (make it and the build tree readable and searchable by others, e.g. chmod o+rx)";
        }
        if (::stat(program.c_str(), &st) != 0) return program + ": " + std::strerror(errno);
        if (!allows(st, 5)) return program + " is not readable and executable by the unprivileged user";
        return {};
    }

    // Gives `path` and everything below it to the user, so that a child running as it can use them; the
    // temporary folders above it (a suite's own, 0700) let the user pass.
    bool give(const QString& path) const {
        if (!dropping) return true;
        const QString temp = QDir::tempPath() + "/";
        for (QString above = QFileInfo(path).absolutePath(); above.startsWith(temp);
             above = QFileInfo(above).absolutePath()) {
            struct stat st {};
            const QByteArray name = QFile::encodeName(above);
            if (::stat(name.constData(), &st) == 0 && !(st.st_mode & S_IXOTH))
                ::chmod(name.constData(), (st.st_mode & 07777) | S_IXOTH);
        }
        bool all = ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && all;
        return all;
    }

    // The environment of a child that runs as the user, its home `home` (made, and given to it): nobody's own
    // home does not exist, and root's runtime folder, session bus and X authority are closed to it.
    QProcessEnvironment environment(QProcessEnvironment env, const QString& home) const {
        if (!dropping) return env;
        QDir().mkpath(home + "/runtime");
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("HOME", home);
        env.insert("USER", name());
        env.insert("LOGNAME", name());
        // A runtime folder of the test's own stays; the one this process inherited is root's. So do the
        // other XDG folders, which otherwise fall back below the new home.
        const QString runtime = env.value("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || runtime == qEnvironmentVariable("XDG_RUNTIME_DIR"))
            env.insert("XDG_RUNTIME_DIR", home + "/runtime");
        for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            if (env.contains(folder) && env.value(folder) == qEnvironmentVariable(folder)) env.remove(folder);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        const QString xauthority = env.value("XAUTHORITY");
        if (!xauthority.isEmpty() && QFile::exists(xauthority)) {
            QFile::remove(home + "/.Xauthority");
            QFile::copy(xauthority, home + "/.Xauthority");
            env.insert("XAUTHORITY", home + "/.Xauthority");
        }
        give(home);
        return env;
    }
};

// For a suite whose services and client run in its own process: run as root, it reruns itself as the user
// before anything else happens, with a home of its own, and ends with the rerun's exit code. A suite opts in
// with `KV_SUITE_RUNS_AS_TEST_USER` at file scope.
inline int RerunAsTestUser() {
    const TestUser user = TestUser::get();
    if (!user.dropping) return 0;
    char exe[4096] = {};
    const ssize_t size = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string program(exe, size > 0 ? size_t(size) : 0);
    const std::string closed = user.cannotRun(program);
    if (!closed.empty()) {
        std::fprintf(stderr, "%s\n", closed.c_str());
        ::_exit(1);
    }
    char home[] = "/tmp/kv-test-user-XXXXXX";
    if (!::mkdtemp(home) || ::chown(home, user.uid, user.gid) != 0) {
        std::fprintf(stderr, "cannot make a home for the unprivileged user: %s\n", std::strerror(errno));
        ::_exit(1);
    }
    const std::string runtime = std::string(home) + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    (void)::chown(runtime.c_str(), user.uid, user.gid);
    std::string xauthority;
    if (const char* from = std::getenv("XAUTHORITY")) {
        xauthority = std::string(home) + "/.Xauthority";
        const int in = ::open(from, O_RDONLY | O_CLOEXEC);
        const int out = ::open(xauthority.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        char buffer[4096];
        for (ssize_t got; in >= 0 && out >= 0 && (got = ::read(in, buffer, sizeof buffer)) > 0;)
            if (::write(out, buffer, size_t(got)) != got) break;
        if (out >= 0) (void)::fchown(out, user.uid, user.gid);
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    }
    // The command line as the kernel has it: argv is not available before main.
    std::string cmdline;
    const int args = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t got; args >= 0 && (got = ::read(args, buffer, sizeof buffer)) > 0;)
        cmdline.append(buffer, size_t(got));
    if (args >= 0) ::close(args);
    std::vector<char*> argv;
    for (size_t at = 0; at < cmdline.size(); at = cmdline.find('\0', at) + 1) argv.push_back(&cmdline[at]);
    argv.push_back(nullptr);

    const QByteArray name = user.name().toLocal8Bit();
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (!user.drop()) ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::setenv("HOME", home, 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("USER", name.constData(), 1);
        ::setenv("LOGNAME", name.constData(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!xauthority.empty()) ::setenv("XAUTHORITY", xauthority.c_str(), 1);
        ::execv(program.c_str(), argv.data());
        std::fprintf(stderr, "cannot rerun %s as the unprivileged user: %s\n", program.c_str(),
                     std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The rerun's home goes with it; what it could not remove stays in /tmp, harmless.
    auto remove = [](const char* path, const struct stat*, int, FTW*) {
        ::remove(path);
        return 0;
    };
    ::nftw(home, remove, 16, FTW_DEPTH | FTW_PHYS);
    if (child < 0) ::_exit(1);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

#define KV_SUITE_RUNS_AS_TEST_USER [[maybe_unused]] static const int kvRunsAsTestUser = RerunAsTestUser();
