#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

// For suites whose code writes beside the program (received pictures, screenshots): the suite reruns
// itself from a copy in a temporary directory, with `marker` set in the environment, so the build tree
// stays clean. main() calls this first when `marker` is not set and returns its exit code.
inline int RunFromProgramCopy(int argc, char** argv, const char* marker) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QCoreApplication::applicationName());
    if (!dir.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy)) {
        std::fprintf(stderr, "cannot copy the suite into a temporary directory\n");
        return 1;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(marker, "1");
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(dir.path());
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(copy, app.arguments().mid(1));
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) return 1;
    return child.exitCode();
}
