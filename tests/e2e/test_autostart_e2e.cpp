// The autostart entry the client writes, started the way a desktop session starts it: the working directory
// from Path=, the command line from Exec split by the desktop-entry rules, from a directory that is not the
// client's. The client then finds its service.ini and settings and logs in by itself.
#include <QScopeGuard>
#include <QTest>

#include "autostart.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {

// A string value with its escapes undone (\s \n \t \r \\).
QString unescapeValue(const QString& value) {
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar c = value[++i];
        out += c == 's'   ? QChar(' ')
               : c == 'n' ? QChar('\n')
               : c == 't' ? QChar('\t')
               : c == 'r' ? QChar('\r')
                          : c;
    }
    return out;
}

// Exec split into arguments as GLib's launcher does it: "%%" is "%" wherever it stands (any other field code
// is an error: empty result), then spaces separate and a double-quoted argument takes \" \` \$ \\ as the
// character.
QStringList splitExec(const QString& value) {
    QString exec;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            exec += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == '%') {
            exec += value[++i];
        } else {
            return {};
        }
    }
    QStringList args;
    QString arg;
    bool inArg = false, quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && QString("\"`$\\").contains(exec[i + 1])) {
                arg += exec[++i];
            } else {
                arg += c;
            }
        } else if (c == ' ') {
            if (inArg) args << arg;
            arg.clear();
            inArg = false;
        } else {
            inArg = true;
            if (c == '"')
                quoted = true;
            else
                arg += c;
        }
    }
    if (quoted) return {};
    if (inArg) args << arg;
    return args;
}

QMap<QString, QString> readEntry(const QString& path) {
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return keys;
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('[')) inGroup = line == "[Desktop Entry]";
        const int eq = line.indexOf('=');
        if (inGroup && eq > 0) keys.insert(line.left(eq).trimmed(), unescapeValue(line.mid(eq + 1)));
    }
    return keys;
}

QString logText(const QString& dir) {
    QFile log(dir + "/Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

}  // namespace

class TestAutostartE2E : public QObject {
    Q_OBJECT
private slots:
    void splitsExecAsTheDesktopDoes() {
        const QString program = R"(/opt/a b/"q" $HOME `id` 100% \x/Vantrel)";
        QCOMPARE(splitExec(unescapeValue(kvos::Autostart::execValue(program))), QStringList{program});
    }

    void autostartedClientLogsIn() {
        TempWorkDir launcher;  // the session's directory, not the client's
        QTemporaryDir root;
        const QString clientDir = root.filePath("my client $dir");
        const QString configHome = root.filePath("config");
        qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
        ServicesProcess services;
        QVERIFY(services.start(KV_SERVICES, root.filePath("services")));
        services.clientDir(clientDir);
        QCOMPARE(QProcess::execute(KV_PREPARE_RUN, {"--seed", KV_SEED, "--account", "student", clientDir}),
                 0);

        QVERIFY(kvos::Autostart::write("Vantrel", VANTREL, clientDir));
        const QMap<QString, QString> entry = readEntry(configHome + "/autostart/Vantrel.desktop");
        QCOMPARE(entry.value("Path"), clientDir);
        const QStringList command = splitExec(entry.value("Exec"));
        QCOMPARE(command, QStringList{VANTREL});

        QProcess client;
        auto stop = qScopeGuard([&] {
            client.kill();
            client.waitForFinished();
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        QDir().mkpath(root.filePath("runtime"));
        QFile::setPermissions(root.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(entry.value("Path"));
        client.start(command.first(), command.mid(1));
        QVERIFY(client.waitForStarted());
        // Logged in with its own settings: the class lists of the main window are drawn.
        QTRY_VERIFY2_WITH_TIMEOUT(logText(clientDir).contains("Draw PublicClass List"),
                                  qPrintable(logText(clientDir).right(2000)), 60000);
        QVERIFY(!QFile::exists(launcher.file("Log")));
    }
};

QTEST_GUILESS_MAIN(TestAutostartE2E)
#include "test_autostart_e2e.moc"
