// A whole lesson with real clients, measured from outside: kelvora-services with its nginx and a seed of
// one class with eight students; a scripted teacher (the pattern camera, a 1 kHz tone as microphone,
// Orvindo beside it) and eight scripted students, all signed in through their login windows. Through the
// run, on a two-minute cycle: a student leaves and comes back, the teacher's camera goes off and on, and an
// on-mic round (hand-raising closed and opened, a student raises the hand, is put on, heard through Orvindo
// for 10 s and taken off); a chat message every 10 s from the teacher or a student in turn; halfway, one
// student is killed and started again. At the end every client quits as its user would.
//
// Printed: per process the resident memory at the start and end, its growth (MB/h, a least-squares line
// through the samples after the first fifth of the run), descriptors at start and end; the students'
// pictures a second (per 10 s window with the camera on throughout); sign-in, re-entry and on-mic times;
// chat messages seen by the teacher and by a student who stays; how the clients stopped.
//   class_soak [minutes]      (default 10; bench/class_soak builds and runs it)
//   KV_SOAK_KEEP=1 keeps the clients' and services' working directories (logs) and says where.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "alsatestconfig.h"
#include "benchroad.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "treepath.h"

namespace {
const int kStudents = 8;
const qint64 kFirstStudent = 10101;
const int kCycleS = 120;
const int kChatEveryS = 10;
const int kSampleEveryS = 10;
const int kOnMicHoldMs = 10000;

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

void PrintSpread(const char* what, const std::vector<double>& values, const char* unit) {
    std::printf("%-28s n=%-3zu min %7.2f  median %7.2f  max %7.2f %s\n", what, values.size(), Min(values),
                Median(values), Max(values), unit);
}

// Slope of the least-squares line through (seconds, MB), in MB an hour.
double GrowthPerHour(const std::vector<std::pair<double, double>>& samples) {
    if (samples.size() < 3) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : samples) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(samples.size()), d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d * 3600;
}

// One watched process: its resident memory over time and its descriptors.
struct Watched {
    Watched(std::string n, long long p) : name(std::move(n)), pid(p) {}
    std::string name;
    long long pid = 0;
    std::vector<std::pair<double, double>> rss;  // (seconds into the run, MB)
    int fdsFirst = -1, fdsLast = -1;
};

// A scripted client of the soak and what it showed.
struct Client {
    QString name, account;
    qint64 id = 0;
    std::unique_ptr<ScriptedClientProcess> process;
    QString dir;
    QProcessEnvironment env;
    bool away = false;       // left the classroom or being restarted
    long long lastShown = -1;
    double lastShownAt = 0;
    double awayUntil = 0;    // its pictures count again from here
};

class Soak {
public:
    explicit Soak(int minutes) : m_seconds(minutes * 60) {}

    int run() {
        if (!prepare()) return 1;
        if (!startAll()) return 1;
        std::printf("soak: %d clients in class, running %d s\n", kStudents + 1, m_seconds);
        std::fflush(stdout);
        m_clock.start();
        sample();
        const double killAt = m_seconds / 2.0 + 10;
        bool killed = false;
        // Each cycle: a leave and return at 20 s, the camera at 60 s, an on-mic round at 80 s.
        for (int cycle = 0;; ++cycle) {
            const double base = cycle * kCycleS;
            if (base >= m_seconds) break;
            struct Step {
                double at;
                std::function<void()> act;
            };
            std::vector<Step> steps = {{base + 20, [&] { leaveAndReturn(m_students[size_t(1 + cycle % 6)]); }},
                                       {base + 60, [&] { toggleCamera(); }},
                                       {base + 80, [&] { onMicRound(m_students[size_t(1 + (cycle + 3) % 6)]); }}};
            if (!killed && killAt < base + kCycleS) {
                steps.push_back({killAt, [&] { killAndRestart(m_students.back()); }});
                killed = true;
            }
            std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
            for (Step& step : steps) {
                if (step.at >= m_seconds) break;
                waitUntil(step.at);
                step.act();
            }
        }
        waitUntil(m_seconds);
        sample();
        stopAll();
        report();
        return 0;
    }

private:
    double now() const { return m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0; }

    // Runs the event loop until `seconds` into the run, sampling and chatting when due.
    void waitUntil(double seconds) {
        while (now() < seconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            background();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void pause(int ms) { waitUntil(now() + ms / 1000.0); }

    void background() {
        if (now() >= m_nextSample) sample();
        if (now() >= m_nextChat) chat();
    }

    bool prepare() {
        if (!m_work.isValid()) return fail("no temporary directory");
        if (qEnvironmentVariableIsSet("KV_SOAK_KEEP")) {
            m_work.setAutoRemove(false);
            std::printf("soak: working directories kept in %s\n", qPrintable(m_work.path()));
        }
        QFile file(KV_SEED);
        if (!file.open(QIODevice::ReadOnly)) return fail("no seed at " + file.fileName());
        QJsonObject seed = QJsonDocument::fromJson(file.readAll()).object();
        QJsonArray accounts = seed["accounts"].toArray(), classes = seed["classes"].toArray(), members;
        for (int i = 0; i < kStudents; ++i) {
            const qint64 id = kFirstStudent + i;
            const QString account = "soak" + QString::number(i + 1);
            accounts.append(QJsonObject{{"userId", id},
                                        {"account", account},
                                        {"password", "student123"},
                                        {"nick", account},
                                        {"avatar", "student.png"},
                                        {"sex", "m"}});
            members.append(id);
        }
        for (int i = 0; i < classes.size(); ++i) {
            QJsonObject entry = classes[i].toObject();
            if (entry["classId"].toInt() != 501) continue;
            entry["students"] = members;
            classes[i] = entry;
        }
        seed["accounts"] = accounts;
        seed["classes"] = classes;
        QFile out(m_work.filePath("seed.json"));
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
            return fail("cannot write the seed");
        out.close();
        QDir().mkpath(m_work.filePath("services"));
        if (!m_services.start(KV_SERVICES, m_work.filePath("services"), {"--seed", out.fileName()}))
            return fail("kelvora-services did not start");
        if (m_services.serviceValue("LiveMediaServer").isEmpty())
            return fail("no media server (nginx with its RTMP module)");

        // The teacher's microphone a tone as long as the run; the students' a shorter one of their own
        // (heard while on the microphone), their speakers a file each.
        const int toneSeconds = m_seconds + 300;
        QDir().mkpath(m_work.filePath("teacher-sound"));
        m_sounds.emplace_back(new AlsaTestConfig(m_work.filePath("teacher-sound"), 1000, toneSeconds));
        m_teacher.name = "teacher";
        m_teacher.account = "teacher";
        m_teacher.id = 10001;
        m_teacher.dir = m_services.clientDir(m_work.filePath("teacher"));
        m_teacher.env = m_sounds.back()->environment();
        if (!QFile::copy(KV_ORVINDO, m_teacher.dir + "/Orvindo")) return fail("cannot copy Orvindo");
        QFile::setPermissions(m_teacher.dir + "/Orvindo", QFile::permissions(KV_ORVINDO));
        for (int i = 0; i < kStudents; ++i) {
            const QString name = "soak" + QString::number(i + 1);
            QDir().mkpath(m_work.filePath(name + "-sound"));
            m_sounds.emplace_back(new AlsaTestConfig(m_work.filePath(name + "-sound"), 440 + 60 * i, 60));
            m_students.emplace_back(new Client);
            Client& student = *m_students.back();
            student.name = name;
            student.account = name;
            student.id = kFirstStudent + i;
            student.dir = m_services.clientDir(m_work.filePath(name));
            student.env = m_sounds.back()->environment();
            // The player draws only on an X server: offscreen, students show no pictures.
            if (qEnvironmentVariableIsSet("DISPLAY")) student.env.insert("QT_QPA_PLATFORM", "xcb");
        }
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            std::printf("soak: no DISPLAY, the students show no pictures (bench/class_soak starts an Xvfb)\n");
        for (const auto& sound : m_sounds)
            if (!sound->ok()) return fail("cannot write the test sound");
        return true;
    }

    bool fail(const QString& why) {
        std::fprintf(stderr, "class_soak: %s\n", qPrintable(why));
        return false;
    }

    // Starts `client` and waits for its classroom; its sign-in time goes with the others.
    bool start(Client& client, bool teach) {
        client.process.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, client.name, client.dir, client.env));
        QStringList args{"--account", client.account, "--password", client.account == "teacher" ? "teacher123" : "student123",
                         "--class", "501"};
        if (teach) args << "--teach";
        if (!client.process->start(args)) return fail(client.name + " did not start");
        if (!client.process->waitFor([](const QJsonObject& s) { return s["signInMs"].toDouble() >= 0; },
                                     "signed in"))
            return fail(client.name + " did not sign in");
        m_signIns.push_back(client.process->last()["signInMs"].toDouble() / 1000);
        if (!client.process->waitFor(
                [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); }, "the classroom"))
            return fail(client.name + " did not enter the classroom");
        client.lastShown = -1;
        return true;
    }

    bool startAll() {
        if (!start(m_teacher, true)) return false;
        if (!m_teacher.process->waitFor(
                [](const QJsonObject& s) { return s["camera"] == 1 && s["published"] == "release-501"; },
                "the camera published"))
            return fail("the teacher's camera was not published");
        for (auto& student : m_students)
            if (!start(*student, false)) return false;
        m_watched.emplace_back("services", m_services.pid());
        for (const QString& line : childrenOf(m_services.pid()))
            m_watched.emplace_back("services' " + line.section(' ', 1).toStdString(), line.section(' ', 0, 0).toLongLong());
        m_watched.emplace_back("teacher", m_teacher.process->pid());
        for (auto& student : m_students) m_watched.emplace_back(student->name.toStdString(), student->process->pid());
        return true;
    }

    // "pid name" of each child process of `pid` (the services' nginx).
    static QStringList childrenOf(long long pid) {
        QStringList children;
        for (const QString& task : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(QString("/proc/%1/task/%2/children").arg(pid).arg(task));
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& child : file.readAll().split(' ')) {
                if (child.trimmed().isEmpty()) continue;
                QFile comm(QString("/proc/%1/comm").arg(QString(child.trimmed())));
                comm.open(QIODevice::ReadOnly);
                children << QString(child.trimmed()) + " " + QString(comm.readAll().trimmed());
            }
        }
        return children;
    }

    void sample() {
        m_nextSample = now() + kSampleEveryS;
        const double at = now();
        for (Watched& process : m_watched) {
            const long kb = benchroad::StatusKb(process.pid, "VmRSS");
            if (kb < 0) continue;
            process.rss.push_back({at, kb / 1024.0});
            const int fds = benchroad::Descriptors(process.pid);
            if (process.fdsFirst < 0) process.fdsFirst = fds;
            process.fdsLast = fds;
        }
        // Pictures a second over the window just ended, for students who were there with the camera on
        // all through it.
        for (auto& student : m_students) {
            if (!student->process) continue;
            const long long shown = student->process->last()["framesShown"].toVariant().toLongLong();
            const bool counted = !student->away && student->lastShown >= 0 && shown >= student->lastShown &&
                                 student->lastShownAt >= student->awayUntil && student->lastShownAt >= m_cameraSince &&
                                 at - student->lastShownAt > 1;
            if (counted) m_pictureRates.push_back((shown - student->lastShown) / (at - student->lastShownAt));
            student->lastShown = shown;
            student->lastShownAt = at;
        }
    }

    void chat() {
        m_nextChat = now() + kChatEveryS;
        // The teacher, then each student in turn; one who is away lets the next one speak.
        for (int tries = 0; tries <= kStudents; ++tries) {
            const int who = m_chatTurn++ % (kStudents + 1);
            Client& sender = who == 0 ? m_teacher : *m_students[size_t(who - 1)];
            if (sender.away || !sender.process) continue;
            const QString text = QString("soak message %1 from %2").arg(m_chatSent.size() + 1).arg(sender.name);
            sender.process->send("say " + text.toUtf8());
            m_chatSent << text;
            return;
        }
    }

    void leaveAndReturn(std::unique_ptr<Client>& student) {
        Client& c = *student;
        c.away = true;
        c.process->send("leave");
        if (!c.process->waitFor([](const QJsonObject& s) { return s["phase"] == "main"; }, "the main window")) {
            ++m_failures["leave"];
            return;
        }
        pause(5000);
        c.process->send("enter");
        if (!c.process->waitFor(
                [](const QJsonObject& s) {
                    return s["phase"] == "class" && s["room"].toBool() && s["enterMs"].toDouble() >= 0;
                },
                "the classroom again")) {
            ++m_failures["re-entry"];
            return;
        }
        m_reentries.push_back(c.process->last()["enterMs"].toDouble() / 1000);
        c.away = false;
        c.awayUntil = now() + 3;  // its player starts anew
    }

    void toggleCamera() {
        ScriptedClientProcess& teacher = *m_teacher.process;
        teacher.send("camera");
        m_cameraSince = 1e12;
        if (!teacher.waitFor([](const QJsonObject& s) { return s["camera"] == 0; }, "the camera off")) {
            ++m_failures["camera off"];
            return;
        }
        pause(3000);
        const double pressed = now();
        teacher.send("camera");
        if (!teacher.waitFor(
                [](const QJsonObject& s) { return s["camera"] == 1 && s["published"] == "release-501"; },
                "the camera on")) {
            ++m_failures["camera on"];
            return;
        }
        m_cameraStarts.push_back(now() - pressed);
        m_cameraSince = now() + 3;  // the students' players take it up again
    }

    void onMicRound(std::unique_ptr<Client>& student) {
        ScriptedClientProcess& teacher = *m_teacher.process;
        Client& c = *student;
        const QString id = QString::number(c.id);
        ++m_rounds;
        // Closed and opened again, as a teacher would when a camera restart left hand-raising in doubt.
        teacher.send("handraise off");
        teacher.waitFor([](const QJsonObject& s) { return s["handRaise"] == 0; }, "hand-raising closed", 10000);
        teacher.send("handraise on");
        if (!c.process->waitFor([](const QJsonObject& s) { return s["handRaise"] == 1; }, "hand-raising open",
                                20000)) {
            ++m_failures["on-mic: hand-raising never opened for the student"];
            return;
        }
        c.process->send("raise");
        if (!teacher.waitFor(
                [&](const QJsonObject& s) {
                    for (const QJsonValue& row : s["queue"].toArray())
                        if (row.toString().section(':', 0, 0) == id) return true;
                    return false;
                },
                "the raised hand", 20000)) {
            ++m_failures["on-mic: the raised hand never reached the teacher"];
            return;
        }
        const double pressed = now();
        teacher.send("puton " + id.toUtf8());
        if (!teacher.waitFor(
                [&](const QJsonObject& s) {
                    return s["onMic"] == id && s["playerPid"].toString().toLongLong() != 0 &&
                           s["queue"].toArray().contains(id + ":onmic");
                },
                "the student on the microphone with Orvindo", 30000)) {
            ++m_failures["on-mic: put on failed"];
            return;
        }
        m_onMics.push_back(now() - pressed);
        const long long player = teacher.last()["playerPid"].toString().toLongLong();
        pause(kOnMicHoldMs / 2);
        m_orvindoRss.push_back(benchroad::StatusKb(player, "VmRSS") / 1024.0);
        pause(kOnMicHoldMs / 2);
        teacher.send("takeoff " + id.toUtf8());
        if (!teacher.waitFor([&](const QJsonObject& s) { return s["onMic"] != id && s["playerPid"] == "0"; },
                             "the student off the microphone", 30000)) {
            ++m_failures["on-mic: take off failed"];
            return;
        }
        ++m_roundsDone;
    }

    void killAndRestart(std::unique_ptr<Client>& student) {
        Client& c = *student;
        c.away = true;
        const long long old = c.process->pid();
        ::kill(pid_t(old), SIGKILL);
        c.process->stop();
        for (Watched& process : m_watched)
            if (process.pid == old) process.name += " (killed)";
        if (!start(c, false)) {
            ++m_failures["restart after kill"];
            return;
        }
        m_watched.emplace_back(c.name.toStdString() + " (restarted)", c.process->pid());
        c.away = false;
        c.awayUntil = now() + 3;
    }

    void stopAll() {
        m_chatSeenByTeacher = countSeen(m_teacher);
        m_chatSeenByStayer = countSeen(*m_students.front());
        std::vector<Client*> clients{&m_teacher};
        for (auto& student : m_students) clients.push_back(student.get());
        for (Client* client : clients) {
            QElapsedTimer timer;
            timer.start();
            const bool clean = client->process->quit();
            m_stops.push_back(timer.elapsed() / 1000.0);
            if (!clean) m_uncleanStops << client->name;
        }
        m_services.stop();
    }

    int countSeen(Client& client) {
        const QString shown = client.process->last()["chat"].toString();
        int seen = 0;
        for (const QString& text : m_chatSent) seen += shown.contains(text);
        return seen;
    }

    void report() {
        std::printf("\nprocess                          rss start MB  rss end MB  growth MB/h  fds start  fds end\n");
        for (const Watched& process : m_watched) {
            if (process.rss.empty()) continue;
            std::vector<std::pair<double, double>> settled;
            const double from = process.rss.front().first + (process.rss.back().first - process.rss.front().first) / 5;
            for (const auto& sample : process.rss)
                if (sample.first >= from) settled.push_back(sample);
            std::printf("%-32s %12.1f %11.1f %12.1f %10d %8d\n", process.name.c_str(), process.rss.front().second,
                        process.rss.back().second, GrowthPerHour(settled), process.fdsFirst, process.fdsLast);
        }
        std::printf("\n");
        PrintSpread("students' pictures/s", m_pictureRates, "/s");
        PrintSpread("sign-in", m_signIns, "s");
        PrintSpread("re-entry", m_reentries, "s");
        PrintSpread("camera on to published", m_cameraStarts, "s");
        PrintSpread("put on to on-mic + Orvindo", m_onMics, "s");
        PrintSpread("Orvindo rss", m_orvindoRss, "MB");
        PrintSpread("quit", m_stops, "s");
        std::printf("on-mic rounds: %d of %d\n", m_roundsDone, m_rounds);
        std::printf("chat: %d sent, %d seen by the teacher, %d by %s (who stayed)\n", int(m_chatSent.size()),
                    m_chatSeenByTeacher, m_chatSeenByStayer, qPrintable(m_students.front()->name));
        std::printf("stops: %d clean of %d%s%s\n", int(m_stops.size()) - int(m_uncleanStops.size()),
                    int(m_stops.size()), m_uncleanStops.isEmpty() ? "" : ", not clean: ",
                    qPrintable(m_uncleanStops.join(", ")));
        for (const auto& [what, count] : m_failures) std::printf("failed: %s x%d\n", what.c_str(), count);
        std::fflush(stdout);
    }

    const int m_seconds;
    QTemporaryDir m_work{QDir::tempPath() + "/class-soak-XXXXXX"};
    ServicesProcess m_services;
    std::vector<std::unique_ptr<AlsaTestConfig>> m_sounds;
    Client m_teacher;
    std::vector<std::unique_ptr<Client>> m_students;
    std::vector<Watched> m_watched;
    QElapsedTimer m_clock;
    double m_nextSample = 0, m_nextChat = 5, m_cameraSince = 0;
    int m_chatTurn = 0;
    QStringList m_chatSent;
    int m_chatSeenByTeacher = 0, m_chatSeenByStayer = 0;
    std::vector<double> m_pictureRates, m_signIns, m_reentries, m_cameraStarts, m_onMics, m_orvindoRss, m_stops;
    int m_rounds = 0, m_roundsDone = 0;
    QStringList m_uncleanStops;
    std::map<std::string, int> m_failures;
};
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    return Soak(minutes).run();
}
