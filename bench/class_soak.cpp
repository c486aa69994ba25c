// A whole lesson with real clients, measured from outside: kelvora-services with its nginx and a seed of
// one class with eight students; a scripted teacher (the pattern camera, a 1 kHz tone as microphone,
// Orvindo beside it) and eight scripted students, all signed in through their login windows. Through the
// run, on a two-minute cycle: a student leaves and comes back, the teacher's camera goes off and on, and an
// on-mic round (hand-raising closed and opened, a student raises the hand, is put on, heard through Orvindo
// for 10 s and taken off); a chat message every 10 s from the teacher or a student in turn; halfway, one
// student is killed and started again. At the end every client quits as its user would.
//
// Every client has a private sound server of its own (tests/support's PulseTestServer: PulseAudio, or with
// KV_SOUND_SERVER=pipewire or pipewire-alsa PipeWire through its PulseAudio server or its own ALSA plugin),
// its microphone a tone of its own frequency, its speaker the server's null sink. Each on-mic round is
// judged by what the teacher hears: the monitor of the teacher's null sink (Orvindo's sound) is recorded,
// and the round is held until the student's tone has been heard for a while (at most 30 s).
//
// Printed: per on-mic round, the time from the put-on to the first second in which the student's tone is
// the loudest of the class's tones, the other tones heard, what the last second before the take-off held,
// the dropouts (5 ms and more of exact silence: the speaker ran dry) once the student was heard, a letter
// a second, and the late sound frames Orvindo and the student logged (a slow or unheard round gets its
// log lines); per process the resident memory at the start and end, its growth (MB/h, a least-squares
// line through the samples after the first fifth of the run, with its R^2), descriptors at start and end; the
// students' pictures a second (per 10 s window with the camera on throughout); sign-in, re-entry and on-mic
// times; the late sound frames left out a minute by the students' players and by Orvindo; chat messages seen
// by the teacher and by a student who stays; how the clients stopped.
//   class_soak [minutes]      (default 10; bench/class_soak builds and runs it)
//   KV_SOAK_KEEP=1 keeps the clients', services' and sound servers' working directories (logs) and says
//   where; rounds.log there holds every round's log lines, round-N.raw its recording (44.1 kHz S16LE
//   stereo), memory.tsv every process's memory samples.
//   KV_SOAK_HEAPTRACK=FILE records the teacher's allocations once all are in class with heaptrack (attached
//   through gdb) into FILE.zst, to read with heaptrack_print or heaptrack --analyze;
//   KV_SOAK_HEAPTRACK_WHO=soakN records that student's instead.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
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

#include "benchroad.h"
#include "goertzel.h"
#include "pulsetestserver.h"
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
// A round goes on until the student has been heard this long, or this long after the put-on.
const double kHeardForS = 5;
const double kLongestRoundS = 30;
const int kRate = 44100;
const double kTeacherHz = 1000;
// A tone is heard in a second when it holds this share of the second's sound, and the second is not
// near silence.
const double kHeardShare = 0.3;
const double kSilence = 1e-5;
// The seconds are looked at this far apart.
const double kStepS = 0.25;
// Exact silence this long inside a tone is a dropout: the speaker ran dry (5 ms). Through PipeWire a
// recording on a loaded machine may get a quantum of silence of its own, so there some may be the
// recorder's.
const size_t kDropoutFrames = 221;

// Runs of exact silence of at least kDropoutFrames in one channel of the span.
int Dropouts(const std::vector<int16_t>& sound, size_t first, size_t frames) {
    int runs = 0;
    size_t silent = 0;
    for (size_t i = first; i < first + frames && i * 2 < sound.size(); ++i) {
        silent = sound[i * 2] == 0 ? silent + 1 : 0;
        runs += silent == kDropoutFrames;
    }
    return runs;
}

double StudentHz(int i) { return 440 + 60 * i; }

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

// The least-squares line through (seconds, MB): its slope in MB an hour and how much of the samples'
// spread it explains (R^2; near 0 for memory that only swings about a level).
struct Growth {
    double perHour = 0;
    double r2 = 0;
};
Growth GrowthOf(const std::vector<std::pair<double, double>>& samples) {
    if (samples.size() < 3) return {};
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (const auto& [x, y] : samples) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }
    const double n = double(samples.size()), dx = n * sxx - sx * sx, dy = n * syy - sy * sy;
    if (dx == 0) return {};
    const double cov = n * sxy - sx * sy;
    return {cov / dx * 3600, dy == 0 ? 0 : cov * cov / (dx * dy)};
}

// One watched process: its resident memory over time and its descriptors.
struct Watched {
    Watched(std::string n, long long p) : name(std::move(n)), pid(p) {}
    std::string name;
    long long pid = 0;
    std::vector<std::pair<double, double>> rss;  // (seconds into the run, MB)
    // Its private part: the resident pages of the libraries it maps come and go with the machine's memory
    // pressure, by tens of MB.
    std::vector<std::pair<double, double>> anon;
    int fdsFirst = -1, fdsLast = -1;
};

// A scripted client of the soak and what it showed.
struct Client {
    QString name, account;
    qint64 id = 0;
    std::unique_ptr<ScriptedClientProcess> process;
    QString dir;
    QProcessEnvironment env;
    double hz = 0;           // its microphone's tone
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

        // Each client's sound server: its microphone a tone of its own, its speaker the null sink.
        auto sound = [&](const QString& name, double hz) {
            m_sounds.emplace_back(new PulseTestServer(m_work.filePath(name + "-sound")));
            PulseTestServer& server = *m_sounds.back();
            if (!server.ok() || !server.playLastingSourceTone(hz))
                return fail(name + "'s sound server: " + server.error());
            return true;
        };
        if (!sound("teacher", kTeacherHz)) return false;
        m_teacher.name = "teacher";
        m_teacher.account = "teacher";
        m_teacher.id = 10001;
        m_teacher.hz = kTeacherHz;
        m_teacher.dir = m_services.clientDir(m_work.filePath("teacher"));
        m_teacher.env = m_sounds.back()->environment();
        if (!QFile::copy(KV_ORVINDO, m_teacher.dir + "/Orvindo")) return fail("cannot copy Orvindo");
        QFile::setPermissions(m_teacher.dir + "/Orvindo", QFile::permissions(KV_ORVINDO));
        for (int i = 0; i < kStudents; ++i) {
            const QString name = "soak" + QString::number(i + 1);
            if (!sound(name, StudentHz(i))) return false;
            m_students.emplace_back(new Client);
            Client& student = *m_students.back();
            student.name = name;
            student.account = name;
            student.id = kFirstStudent + i;
            student.hz = StudentHz(i);
            student.dir = m_services.clientDir(m_work.filePath(name));
            student.env = m_sounds.back()->environment();
            // The player draws only on an X server: offscreen, students show no pictures.
            if (qEnvironmentVariableIsSet("DISPLAY")) student.env.insert("QT_QPA_PLATFORM", "xcb");
        }
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            std::printf("soak: no DISPLAY, the students show no pictures (bench/class_soak starts an Xvfb)\n");
        std::printf("soak: sound through %s\n", qPrintable(m_path));
        return true;
    }

    // The teacher's allocations (or KV_SOAK_HEAPTRACK_WHO's) from here on: heaptrack attaches to the running
    // client (its start under heaptrack outlasts the sign-in's wait on a busy machine) and writes `out` as
    // the client ends.
    bool trace(const QString& out) {
        const QString who = qEnvironmentVariable("KV_SOAK_HEAPTRACK_WHO", "teacher");
        Client* traced = who == m_teacher.name ? &m_teacher : nullptr;
        for (auto& student : m_students)
            if (student->name == who) traced = student.get();
        if (!traced) return fail("KV_SOAK_HEAPTRACK_WHO names no client: " + who);
        m_heaptrack.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_heaptrack.setStandardOutputFile(out + ".out");
        m_heaptrack.start("heaptrack", {"-o", out, "-p", QString::number(traced->process->pid())});
        if (!m_heaptrack.waitForStarted()) return fail("cannot start heaptrack");
        std::printf("soak: %s's allocations go to %s (heaptrack's lines in %s.out)\n", qPrintable(who),
                    qPrintable(out), qPrintable(out));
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
        if (const QString out = qEnvironmentVariable("KV_SOAK_HEAPTRACK"); !out.isEmpty() && !trace(out))
            return false;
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
            process.anon.push_back({at, benchroad::StatusKb(process.pid, "RssAnon") / 1024.0});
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

    // What the teacher heard in one round, from the recording of its speaker, judged a second at a time.
    struct Hearing {
        double heardAfter = -1;     // from the put-on to the first second the student is the loudest in
        double heardUntil = -1;     // the end of the last such second
        std::map<int, int> others;  // another class tone's Hz: seconds in which it was heard
        // A letter a second: the student's tone the loudest (S; b with dropouts in it, s with a quarter
        // of it silent), the teacher's (T), another student's (o), loud sound at no class tone (?),
        // silence (.).
        QString seconds;
        int dropouts = 0;           // in the seconds from the first heard on
        double cleanAfter = -1;     // from the put-on to the first whole second of it without dropouts
        size_t next = 0;            // the next second to judge starts at this frame
    };

    // Where a moment of the run falls in the recording. The recorder writes what it heard a little late,
    // later on a busy machine: a moment stands where the least late look put it, carried on in real time.
    struct RecordingClock {
        double ahead = -1e18;  // frames recorded less seconds into the run, in frames, at its most
        void look(size_t frames, double at) { ahead = std::max(ahead, double(frames) - at * kRate); }
        size_t frameAt(double at) const { return size_t(std::max(0.0, ahead + at * kRate)); }
    };

    std::vector<double> classTones() const {
        std::vector<double> tones{kTeacherHz};
        for (const auto& student : m_students) tones.push_back(student->hz);
        return tones;
    }

    // The share of each class tone in the second from `first`; `energy` gets the second's, `whole` whether
    // each quarter of it sounds.
    std::vector<double> shares(const std::vector<int16_t>& sound, size_t first, double* energy,
                               bool* whole) const {
        std::vector<double> result;
        for (double hz : classTones())
            result.push_back(goertzel::ShareInPieces(sound, 2, 0, kRate, hz, energy, first, kRate));
        *whole = true;
        for (int quarter = 0; quarter < 4; ++quarter)
            *whole = *whole && goertzel::Energy(sound, 2, 0, first + size_t(quarter * kRate / 4),
                                                kRate / 4) >= kSilence;
        return result;
    }

    // Judges the seconds of `sound` (recorded from `putOn` on) that have come in since the last call.
    void listen(const std::vector<int16_t>& sound, size_t putOn, size_t upTo, double hz,
                Hearing& hearing) const {
        const std::vector<double> tones = classTones();
        if (hearing.next < putOn) hearing.next = putOn;
        for (; hearing.next + kRate <= std::min(upTo, sound.size() / 2);
             hearing.next += size_t(kStepS * kRate)) {
            double energy = 0;
            bool whole = false;
            const std::vector<double> share = shares(sound, hearing.next, &energy, &whole);
            const size_t best = size_t(std::max_element(share.begin(), share.end()) - share.begin());
            const double at = double(hearing.next - putOn) / kRate;
            if (energy >= kSilence && whole && tones[best] == hz && share[best] >= kHeardShare) {
                if (hearing.heardAfter < 0) hearing.heardAfter = at;
                hearing.heardUntil = at + 1;
            }
            // The others in whole seconds, not in every step.
            if ((hearing.next - putOn) % kRate != 0) continue;
            const int dropouts = Dropouts(sound, hearing.next, kRate);
            if (hearing.heardAfter >= 0) hearing.dropouts += dropouts;
            if (hearing.cleanAfter < 0 && hearing.heardUntil == at + 1 && whole && dropouts == 0)
                hearing.cleanAfter = at;
            hearing.seconds += energy < kSilence           ? '.'
                               : share[best] < kHeardShare ? '?'
                               : tones[best] == hz         ? (!whole     ? 's'
                                                              : dropouts ? 'b'
                                                                         : 'S')
                               : tones[best] == kTeacherHz ? 'T'
                                                           : 'o';
            if (energy < kSilence) continue;
            for (size_t i = 0; i < tones.size(); ++i)
                if (tones[i] != hz && share[i] >= kHeardShare) ++hearing.others[int(tones[i])];
        }
    }

    // What the second before `end` held: silence, a class tone, or loud sound at no class tone (with the
    // frequency, in steps of 10 Hz, where it is loudest).
    QString lastSecond(const std::vector<int16_t>& sound, size_t end) const {
        end = std::min(end, sound.size() / 2);
        if (end < size_t(kRate)) return "nothing recorded";
        const size_t first = end - kRate;
        double energy = 0;
        bool whole = false;
        const std::vector<double> share = shares(sound, first, &energy, &whole);
        if (energy < kSilence) return "silence";
        const std::vector<double> tones = classTones();
        const size_t best = size_t(std::max_element(share.begin(), share.end()) - share.begin());
        QString said = QString("energy %1, ").arg(energy, 0, 'g', 2);
        if (share[best] >= kHeardShare)
            return said + QString("%1 Hz at %2 %").arg(tones[best]).arg(int(share[best] * 100));
        double loudestHz = 0, loudest = -1;
        for (double hz = 100; hz <= 4000; hz += 10) {
            const double power = goertzel::Power(sound, 2, 0, kRate, hz, first, kRate);
            if (power > loudest) loudest = power, loudestHz = hz;
        }
        return said + QString("no class tone (%1 Hz %2 %%), loudest at %3 Hz")
                          .arg(tones[best])
                          .arg(int(share[best] * 100))
                          .arg(loudestHz);
    }

    // The sizes of the logs under `dir`, to read what a round added to them.
    static std::map<QString, qint64> logSizes(const QString& dir) {
        std::map<QString, qint64> sizes;
        QDirIterator it(dir, {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file.contains("/Log/")) sizes[file] = QFileInfo(file).size();
        }
        return sizes;
    }
    // The lines the logs under `dir` got since `before` that hold one of `words`, each headed by its file's
    // name.
    static QStringList newLines(const QString& dir, const std::map<QString, qint64>& before,
                                const QStringList& words) {
        QStringList lines;
        for (const auto& [file, size] : logSizes(dir)) {
            QFile log(file);
            if (!log.open(QIODevice::ReadOnly)) continue;
            const auto known = before.find(file);
            if (known != before.end() && known->second <= size) log.seek(known->second);
            for (const QByteArray& raw : log.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw);
                for (const QString& word : words)
                    if (line.contains(word)) {
                        lines << QFileInfo(file).baseName() + ": " + line;
                        break;
                    }
            }
        }
        return lines;
    }

    // Late sound frames a player's log lines say it left out: per player, the total it said at its end,
    // else what it said as it went. Lines of several players interleave, so it is told in all and as said.
    struct LateFrames {
        long long inAll = 0, asSaid = 0;
        void add(const QStringList& lines) {
            static const QRegularExpression said(R"(live player: (\d+) late sound frames left out \(said)");
            static const QRegularExpression total(R"(live player: (\d+) late sound frames left out in all)");
            for (const QString& line : lines) {
                QRegularExpressionMatch match = said.match(line);
                if (match.hasMatch()) asSaid += match.captured(1).toLongLong();
                match = total.match(line);
                if (match.hasMatch()) inAll += match.captured(1).toLongLong();
            }
        }
        long long most() const { return std::max(inAll, asSaid); }
    };

    void onMicRound(std::unique_ptr<Client>& student) {
        ScriptedClientProcess& teacher = *m_teacher.process;
        Client& c = *student;
        const QString id = QString::number(c.id);
        const double startedAt = now();
        ++m_rounds;
        // The teacher's speaker recorded, shown first to hear its sink.
        PulseTestServer& ear = *m_sounds.front();
        const bool recording = ear.startHearingRecording() >= 0;
        // Closed and opened again, as a teacher would when a camera restart left hand-raising in doubt. The
        // student's classroom reloads meanwhile: it is seen closed first, or the open one seen is the last
        // round's.
        teacher.send("handraise off");
        teacher.waitFor([](const QJsonObject& s) { return s["handRaise"] == 0; }, "hand-raising closed", 10000);
        c.process->waitFor([](const QJsonObject& s) { return s["handRaise"] == 0; }, "hand-raising closed",
                           10000);
        teacher.send("handraise on");
        if (!c.process->waitFor(
                [](const QJsonObject& s) { return s["handRaise"] == 1 && s["room"].toBool(); },
                "hand-raising open", 20000)) {
            return roundFailed(c, "hand-raising never opened for the student");
        }
        // A hand raised while the classroom still loads is lost: raised again until the teacher sees it.
        bool raised = false;
        for (int attempt = 0; attempt < 4 && !raised; ++attempt) {
            c.process->send("raise");
            raised = teacher.waitFor(
                [&](const QJsonObject& s) {
                    for (const QJsonValue& row : s["queue"].toArray())
                        if (row.toString().section(':', 0, 0) == id) return true;
                    return false;
                },
                "the raised hand", 5000);
        }
        if (!raised) return roundFailed(c, "the raised hand never reached the teacher");
        const std::map<QString, qint64> teacherLogs = logSizes(m_teacher.dir), studentLogs = logSizes(c.dir);
        RecordingClock clock;
        auto heard = [&] {
            std::vector<int16_t> sound = ear.recorded();
            clock.look(sound.size() / 2, now());
            return sound;
        };
        heard();
        const double pressed = now();
        teacher.send("puton " + id.toUtf8());
        if (!teacher.waitFor(
                [&](const QJsonObject& s) {
                    return s["onMic"] == id && s["playerPid"].toString().toLongLong() != 0 &&
                           s["queue"].toArray().contains(id + ":onmic");
                },
                "the student on the microphone with Orvindo", 30000)) {
            return roundFailed(c, "put on failed");
        }
        m_onMics.push_back(now() - pressed);
        const long long player = teacher.last()["playerPid"].toString().toLongLong();
        const double playing = now();
        // Held for the usual time, and on until the student has been heard for a while or the round is
        // long past due.
        Hearing hearing;
        bool sampled = false;
        for (;;) {
            pause(500);
            if (!sampled && now() - playing >= kOnMicHoldMs / 2000.0) {
                m_orvindoRss.push_back(benchroad::StatusKb(player, "VmRSS") / 1024.0);
                sampled = true;
            }
            if (recording) listen(heard(), clock.frameAt(pressed), size_t(-1), c.hz, hearing);
            if (now() - playing < kOnMicHoldMs / 1000.0) continue;
            if (!recording || now() - pressed >= kLongestRoundS) break;
            if (hearing.heardAfter >= 0 && hearing.heardUntil - hearing.heardAfter >= kHeardForS) break;
        }
        heard();
        const double takingOff = now();
        teacher.send("takeoff " + id.toUtf8());
        const bool off =
            teacher.waitFor([&](const QJsonObject& s) { return s["onMic"] != id && s["playerPid"] == "0"; },
                            "the student off the microphone", 30000);
        pause(1000);  // Orvindo's last lines
        // Judged again as a whole, by the best clock.
        const std::vector<int16_t> sound = ear.stopRecording();
        if (qEnvironmentVariableIsSet("KV_SOAK_KEEP")) {
            QFile kept(m_work.filePath(QString("round-%1.raw").arg(m_rounds)));
            if (kept.open(QIODevice::WriteOnly))
                kept.write(reinterpret_cast<const char*>(sound.data()), qint64(sound.size() * 2));
        }
        const size_t takeOff = clock.frameAt(takingOff);
        hearing = Hearing();
        if (recording) listen(sound, clock.frameAt(pressed), takeOff, c.hz, hearing);
        reportRound(
            c, startedAt, pressed, recording, hearing, lastSecond(sound, takeOff),
            newLines(m_teacher.dir, teacherLogs, {"live player:", "live sdk:", "Orvindo", "on-mic", "onmic"}),
            newLines(c.dir, studentLogs, {"live sdk:", "live player:", "microphone"}));
        if (!off) return roundFailed(c, "take off failed");
        ++m_roundsDone;
    }

    void roundFailed(const Client& c, const char* why) {
        m_sounds.front()->stopRecording();
        ++m_failures[std::string("on-mic: ") + why];
        std::printf("round %d at %d s: %s: %s\n", m_rounds, int(now()), qPrintable(c.name), why);
        std::fflush(stdout);
    }

    void reportRound(const Client& c, double startedAt, double pressed, bool recording,
                     const Hearing& hearing, const QString& last, const QStringList& teacherLines,
                     const QStringList& studentLines) {
        LateFrames orvindo;
        QStringList orvindoLines;
        for (const QString& line : teacherLines)
            if (line.startsWith("Orvindo")) orvindoLines << line;
        orvindo.add(orvindoLines);
        m_orvindoLate += orvindo.most();
        m_dropouts += hearing.dropouts;
        m_orvindoSeconds += now() - pressed;
        QString others;
        for (const auto& [hz, seconds] : hearing.others)
            others += QString(" %1 Hz %2 s").arg(hz).arg(seconds);
        if (others.isEmpty()) others = " none";
        // Slow to be heard, or heard only in pieces.
        const bool slow = hearing.cleanAfter < 0 || hearing.cleanAfter > 5;
        if (hearing.heardAfter >= 0)
            m_heard.push_back(hearing.heardAfter);
        else if (recording)
            ++m_unheard;
        if (hearing.cleanAfter >= 0) m_clean.push_back(hearing.cleanAfter);
        const QString head =
            QString(
                "round %1 at %2 s: %3 (%4 Hz) %5; other tones:%6; last second: %7; Orvindo left out %8 late "
                "frames; %9 dropouts; seconds %10")
                .arg(m_rounds)
                .arg(int(startedAt))
                .arg(c.name)
                .arg(c.hz)
                .arg(!recording ? QString("not judged (the recording did not hear the sink)")
                     : hearing.heardAfter >= 0
                         ? QString("heard %1 s after the put-on, clean %2")
                               .arg(hearing.heardAfter)
                               .arg(hearing.cleanAfter >= 0 ? QString("%1 s after").arg(hearing.cleanAfter)
                                                            : QString("never"))
                         : QString("UNHEARD"))
                .arg(others, last)
                .arg(orvindo.most())
                .arg(hearing.dropouts)
                .arg(hearing.seconds);
        std::printf("%s\n", qPrintable(head));
        QFile file(m_work.filePath("rounds.log"));
        if (file.open(QIODevice::Append)) {
            file.write((head + "\n  teacher and Orvindo:\n    " + teacherLines.join("\n    ") + "\n  " +
                        c.name + ":\n    " + studentLines.join("\n    ") + "\n")
                           .toUtf8());
        }
        if (slow) {
            for (const QString& line : teacherLines + studentLines) std::printf("    %s\n", qPrintable(line));
        }
        std::fflush(stdout);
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
        m_heaptrack.waitForFinished(120000);
        // Every player said its late frames at its end.
        for (const auto& student : m_students) {
            QStringList lines;
            for (const QString& line : newLines(student->dir, {}, {"late sound frames left out"}))
                if (!line.startsWith("Orvindo")) lines << line;
            m_studentsLate.add(lines);
        }
    }

    int countSeen(Client& client) {
        const QString shown = client.process->last()["chat"].toString();
        int seen = 0;
        for (const QString& text : m_chatSent) seen += shown.contains(text);
        return seen;
    }

    // The line through the samples after the first fifth of the run (the first minutes).
    static Growth Settled(const std::vector<std::pair<double, double>>& samples) {
        std::vector<std::pair<double, double>> settled;
        const double from = samples.front().first + (samples.back().first - samples.front().first) / 5;
        for (const auto& sample : samples)
            if (sample.first >= from) settled.push_back(sample);
        return GrowthOf(settled);
    }

    // Kept with the logs: each process's samples (seconds, resident MB, private MB), to tell a step from a rise.
    void keepSamples() {
        QFile out(m_work.filePath("memory.tsv"));
        if (!out.open(QIODevice::WriteOnly)) return;
        out.write("process\tseconds\trss MB\tanon MB\n");
        for (const Watched& process : m_watched)
            for (size_t i = 0; i < process.rss.size() && i < process.anon.size(); ++i)
                out.write(QString("%1\t%2\t%3\t%4\n")
                              .arg(QString::fromStdString(process.name))
                              .arg(process.rss[i].first, 0, 'f', 1)
                              .arg(process.rss[i].second, 0, 'f', 2)
                              .arg(process.anon[i].second, 0, 'f', 2)
                              .toUtf8());
    }

    void report() {
        if (qEnvironmentVariableIsSet("KV_SOAK_KEEP")) keepSamples();
        std::printf(
            "\nprocess                          rss start MB  rss end MB  growth MB/h     R^2  anon start MB "
            " "
            "anon end MB  growth MB/h     R^2  fds start  fds end\n");
        struct Sums {
            std::vector<double> students, services;
            Growth teacher;
        } rss, anon;
        for (const Watched& process : m_watched) {
            if (process.rss.empty()) continue;
            const Growth growth = Settled(process.rss), anonGrowth = Settled(process.anon);
            std::printf("%-32s %12.1f %11.1f %12.1f %7.2f %14.1f %12.1f %12.1f %7.2f %10d %8d\n",
                        process.name.c_str(), process.rss.front().second, process.rss.back().second,
                        growth.perHour, growth.r2, process.anon.front().second, process.anon.back().second,
                        anonGrowth.perHour, anonGrowth.r2, process.fdsFirst, process.fdsLast);
            for (auto [sums, g] : {std::pair{&rss, growth}, std::pair{&anon, anonGrowth}}) {
                // The whole run's processes only: a restarted student's first minutes are not settled.
                if (process.name.rfind("soak", 0) == 0 && process.name.find('(') == std::string::npos)
                    sums->students.push_back(g.perHour);
                if (process.name.rfind("services", 0) == 0) sums->services.push_back(g.perHour);
                if (process.name == "teacher") sums->teacher = g;
            }
        }
        for (auto [what, sums] : {std::pair{"resident", &rss}, std::pair{"private (anon)", &anon}})
            std::printf(
                "%s growth after the first fifth (%.0f min): teacher %+.1f MB/h (R^2 %.2f; goal under +10), "
                "students median %+.1f, most %+.1f MB/h (goal under +5), services' processes most %+.1f MB/h "
                "(goal under +5)\n",
                what, m_seconds / 300.0, sums->teacher.perHour, sums->teacher.r2, Median(sums->students),
                Max(sums->students), Max(sums->services));
        std::printf("\n");
        PrintSpread("students' pictures/s", m_pictureRates, "/s");
        PrintSpread("sign-in", m_signIns, "s");
        PrintSpread("re-entry", m_reentries, "s");
        PrintSpread("camera on to published", m_cameraStarts, "s");
        PrintSpread("put on to on-mic + Orvindo", m_onMics, "s");
        PrintSpread("put on to the student heard", m_heard, "s");
        PrintSpread("put on to heard without drops", m_clean, "s");
        PrintSpread("Orvindo rss", m_orvindoRss, "MB");
        PrintSpread("quit", m_stops, "s");
        std::printf(
            "on-mic rounds: %d of %d, %zu heard, %d unheard (through %s); %d dropouts in the teacher's "
            "speaker once the student was heard\n",
            m_roundsDone, m_rounds, m_heard.size(), m_unheard, qPrintable(m_path), m_dropouts);
        const double minutes = m_seconds / 60.0;
        std::printf(
            "late sound frames left out: students' players %lld in all (%lld as said), %.1f a minute of "
            "class, %.2f a student and minute; Orvindo %lld, %.1f a minute of class, %.1f a minute "
            "played\n",
            m_studentsLate.inAll, m_studentsLate.asSaid, m_studentsLate.most() / minutes,
            m_studentsLate.most() / minutes / kStudents, m_orvindoLate, m_orvindoLate / minutes,
            m_orvindoSeconds > 0 ? m_orvindoLate / (m_orvindoSeconds / 60) : 0.0);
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
    QProcess m_heaptrack;  // KV_SOAK_HEAPTRACK
    // The teacher's sound server first, then the students' in order.
    std::vector<std::unique_ptr<PulseTestServer>> m_sounds;
    const QString m_path = qEnvironmentVariable("KV_SOUND_SERVER", "pulseaudio");
    Client m_teacher;
    std::vector<std::unique_ptr<Client>> m_students;
    std::vector<Watched> m_watched;
    QElapsedTimer m_clock;
    double m_nextSample = 0, m_nextChat = 5, m_cameraSince = 0;
    int m_chatTurn = 0;
    QStringList m_chatSent;
    int m_chatSeenByTeacher = 0, m_chatSeenByStayer = 0;
    std::vector<double> m_pictureRates, m_signIns, m_reentries, m_cameraStarts, m_onMics, m_orvindoRss, m_stops;
    int m_rounds = 0, m_roundsDone = 0, m_unheard = 0;
    std::vector<double> m_heard, m_clean;
    long long m_orvindoLate = 0;
    int m_dropouts = 0;
    double m_orvindoSeconds = 0;
    LateFrames m_studentsLate;
    QStringList m_uncleanStops;
    std::map<std::string, int> m_failures;
};
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    return Soak(minutes).run();
}
