// Every nginx configuration the services write or print keeps its node in the node's folder: a file named
// outside it fails for an ordinary user (nginx's compiled-in logs and temporary paths are under /var) and,
// run as root, leaves the run's keys in a log other users read. Each access log is the keyless one. A kept
// connection lasts as long as it is kept idle: nginx ends one after keepalive_time (an hour) otherwise.
#include <QTest>

#include <QRegularExpression>

#include "filemediaserver.h"
#include "medianodes.h"

namespace {
// One directive of a configuration: its words, and the blocks it is in ("rtmp", "server", ...).
struct Directive {
    // The first word is the directive's name. Parse adds a directive only when it has words, so
    // first() on it is valid. A quoted word keeps its quotes.
    QStringList words;
    // Outermost first, and empty at the main level. A directive that opens a block carries only
    // the blocks around it: `server {` inside rtmp has {"rtmp"}.
    QStringList blocks;
};

// Splits nginx's syntax as far as these configurations use it: words, quoted strings, blocks, comments.
QList<Directive> Parse(const QString& text) {
    QList<Directive> directives;
    QStringList blocks, words;
    QString word;
    QChar quote;
    // Empty words are dropped, so a run of spaces adds nothing. An empty quoted string still
    // counts, since its two quotes are part of the word.
    auto endWord = [&] {
        if (!word.isEmpty()) words << word;
        word.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Tested first, because inside quotes a semicolon, brace or # is plain text. Only the same
        // quote character that opened the string ends it.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            word += c;
        } else if (c == '#') {
            i = text.indexOf('\n', i);
            // Without a newline after the comment, i is -1 and the loop's increment would start
            // the text over, without end.
            if (i < 0) break;
        } else if (c.isSpace()) {
            endWord();
        } else if (c == ';' || c == '{') {
            endWord();
            // Added before the block is pushed, so a block's opening directive belongs to the
            // level around it.
            if (!words.isEmpty()) directives << Directive{words, blocks};
            // A block without a name is pushed too, as an empty string, so that its closing brace
            // does not remove the block around it.
            if (c == '{') blocks << (words.isEmpty() ? QString() : words.first());
            words.clear();
        } else if (c == '}') {
            endWord();
            if (!blocks.isEmpty()) blocks.removeLast();
        } else {
            word += c;
        }
    }
    return directives;
}

// What is wrong with `config` for a node in `dir` (absolute, or "." for nginx's prefix), empty when nothing.
QStringList Faults(const QString& config, const QString& dir) {
    // Faults are collected rather than ending at the first: the loop judges each directive and
    // notes what every level names, and the checks after it look for what is missing or does not
    // match.
    QStringList faults;
    const QList<Directive> directives = Parse(config);
    auto inFolder = [&](const QString& path) {
        // Refused wherever it stands, since /n/../access.log would pass the prefix test below. The
        // slash added there keeps /nx/a from counting as inside /n.
        if (path.contains("..")) return false;
        if (dir == ".") return !path.startsWith('/');
        return path.startsWith(dir + '/');
    };
    // The levels whose files nginx names for itself when the configuration does not.
    QHash<QString, QSet<QString>> named;
    // The main level, under the empty name, is checked in every configuration; rtmp and http only
    // once their block is seen.
    QSet<QString> levels{QString()};
    QString keyless;
    QHash<QString, QString> http;  // the http level's settings
    for (const Directive& directive : directives) {
        const QString& name = directive.words.first();
        // value(0) gives an empty string outside all blocks, which is the main level's name here.
        const QString level = directive.blocks.value(0);
        if (directive.blocks.isEmpty() && (name == "rtmp" || name == "http")) levels << name;
        // The module is read, not written; locations are URL paths; an `if` on /proc looks up a process.
        if (name == "load_module" || name == "location") continue;
        // Only the first word that starts with a slash decides.
        if (name == "if" && directive.words.filter(QRegularExpression("^/")).join(' ').startsWith("/proc/"))
            continue;
        // Absolute paths at any depth are caught here. Relative ones are judged further down, and
        // only for directives known to name files.
        for (const QString& word : directive.words.mid(1))
            if (word.startsWith('/') && !inFolder(word))
                faults << name + " names " + word + ", outside the node's folder";
        // A format may be split over several quoted strings, so all of them are joined. The
        // formats of rtmp and http add up in one text and are searched together.
        if (name == "log_format" && directive.words.value(1) == "nokeys")
            keyless += directive.words.mid(2).join(' ');
        if (directive.blocks.size() > 1 && name == "access_log")
            faults << "access_log inside a server or application: its level falls back elsewhere";
        // From here on only the main level and the direct content of a top block count: a setting
        // inside one server does not cover the whole level.
        if (directive.blocks.size() > 1) continue;
        // Noted whatever its value, so `access_log off` meets the need for one, and a misplaced
        // file is reported as misplaced, not also as missing.
        named[level] << name;
        if (level == "http") http[name] = directive.words.value(1);
        const QString path = directive.words.value(1);
        if (name.endsWith("_log") || name.endsWith("_temp_path") || name == "pid" || name == "lock_file") {
            if (path != "off" && !inFolder(path))
                faults << name + " " + path + " is not in the node's folder";
        }
        if (name == "access_log" && path != "off" && directive.words.value(2) != "nokeys")
            faults << "access_log " + path + " is not in the keyless format";
    }
    // The lookahead demands the variable's whole name: $request is found, but $request_method is
    // not taken for it.
    for (const char* leak : {"args", "tcurl", "pageurl", "swfurl", "request", "query_string"})
        if (keyless.contains(QRegularExpression(QString("\\$%1(?!\\w)").arg(leak))))
            faults << QString("the keyless format logs $") + leak;
    const QHash<QString, QStringList> needed{{QString(), {"pid", "error_log"}},
                                             {"rtmp", {"access_log"}},
                                             {"http",
                                              {"access_log", "client_body_temp_path", "proxy_temp_path",
                                               "fastcgi_temp_path", "uwsgi_temp_path", "scgi_temp_path"}}};
    // Compared as text, so 60m and 1h would differ. With neither set both are empty and pass; with
    // only `keepalive_timeout 1d` the fault reports the default of 1h against 1d.
    if (http.value("keepalive_time") != http.value("keepalive_timeout"))
        faults << "keepalive_time " + http.value("keepalive_time", "1h") + " ends a kept connection before " +
                      "keepalive_timeout " + http.value("keepalive_timeout", "75s");
    // A set has no fixed order, so faults of different levels may come in any order.
    for (const QString& level : levels)
        for (const QString& name : needed.value(level))
            if (!named[level].contains(name))
                faults << (level.isEmpty() ? "main" : level) + " names no " + name +
                              ": nginx falls back to its own";
    return faults;
}

// Without pullFrom these are an origin's options; with a URL, an edge's.
MediaServer::Options Node(int workers, const QString& pullFrom = {}) {
    MediaServer::Options options;
    options.notifyBase = "http://127.0.0.1:9/node/0/secret";
    options.relayCredential = "a-relay-credential-of-the-test";
    options.workers = workers;
    options.pullFrom = pullFrom;
    return options;
}

// Without inner, both the inner and the publish port are 0.
MediaServer::Ports Ports(bool inner) {
    MediaServer::Ports ports;
    ports.rtmp = 19350;
    ports.control = 19351;
    ports.inner = inner ? 19352 : 0;
    ports.publish = inner ? 19353 : 0;
    ports.controlPath = "/control-secret";
    return ports;
}
}  // namespace

// The first test gives Faults small configurations with known flaws, so that an empty result in
// the second, on the generated ones, means something.
class TestNodeConfigs : public QObject {
    Q_OBJECT
private slots:
    // The checks themselves: each fault a configuration may have is found.
    void faultsAreFound_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("fault");
        // Meets the main level's needs in /n, the folder faultsAreFound passes, so a row's own
        // flaw lies in what follows.
        const QString head = "pid /n/nginx.pid;\nerror_log /n/error.log;\n";
        const QString rtmp =
            "rtmp {\n log_format nokeys '$app $name';\n access_log /n/access.log nokeys;\n}\n";
        QTest::newRow("whole") << head + rtmp << "";
        QTest::newRow("no access log") << head + "rtmp { server { listen 1; } }\n"
                                       << "rtmp names no access_log";
        QTest::newRow("default format") << head + "rtmp { access_log /n/access.log; }\n"
                                        << "not in the keyless";
        QTest::newRow("system log") << head + "rtmp { access_log /var/log/nginx/access.log nokeys; }\n"
                                    << "outside the node's folder";
        QTest::newRow("relative way out") << head + "rtmp { access_log /n/../access.log nokeys; }\n"
                                          << "outside the node's folder";
        QTest::newRow("key in the format")
            << head + "rtmp { log_format nokeys '$args'; access_log /n/a nokeys; }\n"
            << "logs $args";
        QTest::newRow("whole request in the format")
            << head + "rtmp { log_format nokeys '$request_method $request'; access_log /n/a nokeys; }\n"
            << "logs $request";
        // Leaves out head, which would name the pid.
        QTest::newRow("no pid") << "error_log /n/error.log;\n" + rtmp << "main names no pid";
        QTest::newRow("http without temp paths") << head + rtmp + "http { access_log off; }\n"
                                                 << "http names no client_body_temp_path";
        QTest::newRow("kept a day, for an hour at most")
            << head + rtmp + "http { keepalive_timeout 1d; }\n"
            << "keepalive_time 1h ends a kept connection before keepalive_timeout 1d";
    }
    void faultsAreFound() {
        QFETCH(QString, config);
        QFETCH(QString, fault);
        // A row may cause further faults and still pass, as the http rows do; only the row with an
        // empty fault demands none.
        const QString found = Faults(config, "/n").join("; ");
        if (fault.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.contains(fault), qPrintable(found));
    }

    void generatedConfigurationsStayInTheirFolder_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("dir");
        const QString dir = "/tmp/kelvora-media-test";
        QTest::newRow("origin") << MediaServer::configuration(Node(1), dir, Ports(false), 1024) << dir;
        QTest::newRow("origin with workers")
            << MediaServer::configuration(Node(3), dir, Ports(true), 1024) << dir;
        QTest::newRow("edge") << MediaServer::configuration(Node(1, "rtmp://127.0.0.1:1935/live"), dir,
                                                            Ports(false), 1024)
                              << dir;
        QTest::newRow("edge with workers")
            << MediaServer::configuration(Node(2, "rtmp://127.0.0.1:1935/live"), dir, Ports(false), 1024)
            << dir;
        QTest::newRow("inner origin") << MediaServer::innerConfiguration(Node(3), dir, Ports(true)) << dir;
        QTest::newRow("file media server")
            << FileMediaServer::configuration(dir, 1935, dir + "/files") << dir;

        // What `--node-config` prints for a deployment's nodes, in nginx's prefix.
        for (int workers : {1, 3}) {
            MediaNodes nodes("http://127.0.0.1:9");
            // This prober never reports back, so the rows do not depend on nodes answering at
            // these addresses.
            nodes.setProber([](int, MediaNodes::ProbeDone) {});
            QString error;
            const bool made = nodes.useExisting("rtmp://127.0.0.1:19360/live",
                                                {"rtmp://127.0.0.1:19370/live"}, Node(workers), &error);
            QVERIFY2(made, qPrintable(error));
            QStringList roles{"origin", "edge1"};
            // The inner role is asked for only with several workers.
            if (workers > 1) roles << "inner";
            for (const QString& role : roles) {
                const QString printed = nodes.configuration(role, &error);
                QVERIFY2(!printed.isEmpty(), qPrintable(error));
                // Role and worker count together keep the row names distinct. The folder "." makes
                // Faults refuse absolute paths.
                QTest::addRow("printed %s, %d worker(s)", qPrintable(role), workers) << printed << ".";
            }
        }
    }
    void generatedConfigurationsStayInTheirFolder() {
        QFETCH(QString, config);
        QFETCH(QString, dir);
        const QStringList faults = Faults(config, dir);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n') + "\n\n" + config));
    }
};

QTEST_GUILESS_MAIN(TestNodeConfigs)
#include "test_nodeconfigs.moc"
