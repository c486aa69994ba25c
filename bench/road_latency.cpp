// Latency through the whole client, measured from outside: kelvora-services with its nginx, a scripted
// teacher whose pattern camera stamps each picture with its capture time (KV_PATTERN_CAMERA=stamp) and a
// scripted student on this X server. The student's video area is read from the X server (XShm) and the
// stamps decoded:
//   glass to glass   now minus the stamp of each new picture shown (the middle of its millisecond), over at
//                    least 200 pictures;
//   first picture    the teacher's camera button (on) to the first picture taken after it shown in the
//                    student's window, over 40 starts (ten a block: a block's p95 is not just its worst);
// both through services with the default workers and through services whose node is one process
// (--media-workers 1). The anchor: the ffmpeg command line publishing the same stamped picture (drawn here
// into a pipe; x264 ultrafast, zerolatency, a keyframe a second) through the default node, played by ffplay
// with -fflags nobuffer -flags low_delay drawing on a window of this X server (SDL's software renderer),
// read from its window as the student's is: a player that shows pictures, as the client does. It is
// started twice each on a GL-backed window and a plain X11 one, with its pictures' own times and with every
// time 0 (-vf setpts=0), and the ratios are taken against its best start. For reference, the ffmpeg command
// line playing with the same flags, stamps decoded from its raw output at a pipe (which holds each picture
// about one frame interval less than a window).
// The three (default node, anchor, one-worker node) run in four interleaved blocks, each block a quarter of
// each one's pictures and starts, the one-worker node first in every other block, so that a machine whose
// load drifts over the run weighs on all alike.
// Each block prints its own figures and ratios with the load, and where the teacher's pictures spent
// their time (capture, conversion, the wait for the sender, encode, send), as the teacher's client says.
// The run's ratio against ffplay pools the client over the blocks against the run's best start; beside it,
// each block's client against that block's best start. What each node runs is read from its processes:
// where both run alike (one process each), the workers comparison says so in place of a ratio.
// Needs DISPLAY (scripts/bench runs it under Xvfb) and ffmpeg; the programs' paths are built in.
// road_latency [pictures]: each arm's pictures over the run (default 200), for a finer p95 under load.
// KV_ROAD_LATENCY_KEEP=1 keeps the logs of the run and prints when each start was, to be found in them;
// KV_ROAD_LATENCY_PART=client leaves out the anchor. KV_ROAD_LATENCY_BEFORE=<kelvora-services> also runs
// the client's road through that program's default node in each block (before or after this build's, in
// turn), so that a change of the node is measured against its predecessor in the same run.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <cstdio>
#include <thread>
#include <vector>

#include "alsatestconfig.h"
#include "benchroad.h"
#include "nginxnodes.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "treepath.h"

// After Qt's headers: Xlib defines names Qt uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {
using benchroad::kHeight;
using benchroad::kWidth;
using benchroad::WallMs;
using benchroad::WallMsFine;

const int kPictures = 200;
const int kStarts = 40;
const int kBlocks = 4;

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

void Print(const char* what, const std::vector<double>& values) {
    std::printf("%-34s n=%-4zu p50=%7.1f ms  p95=%7.1f ms  min=%7.1f ms\n", what, values.size(),
                Percentile(values, 0.5), Percentile(values, 0.95), Percentile(values, 0));
    std::fflush(stdout);
}

// p50 and p95 of `a` against `b`, each with its ratio; nothing when a side has no figures.
void Compare(const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return;
    std::printf("%s:\n  p50 %7.1f against %7.1f ms  (%.2fx)\n  p95 %7.1f against %7.1f ms  (%.2fx)\n", what,
                Percentile(a, 0.5), Percentile(b, 0.5), Percentile(a, 0.5) / Percentile(b, 0.5),
                Percentile(a, 0.95), Percentile(b, 0.95), Percentile(a, 0.95) / Percentile(b, 0.95));
    std::fflush(stdout);
}

// Two nodes compared: nodes that run alike (`alike`, what both run) are one node measured twice, which is
// said in place of a ratio.
void CompareNodes(const char* what, const std::vector<double>& a, const std::vector<double>& b,
                  const QString& alike) {
    if (alike.isEmpty()) return Compare(what, a, b);
    std::printf("%s: no ratio, both nodes run %s\n", what, qPrintable(alike));
    std::fflush(stdout);
}

// Ratios of blocks paired: each block's client against that block's own anchor, p50 and p95.
struct BlockRatios {
    std::vector<double> p50, p95;
    void add(const std::vector<double>& a, const std::vector<double>& b) {
        if (a.empty() || b.empty()) return;
        p50.push_back(Percentile(a, 0.5) / Percentile(b, 0.5));
        p95.push_back(Percentile(a, 0.95) / Percentile(b, 0.95));
    }
    void print(const char* against) const {
        if (p50.empty()) return;
        QString p50s, p95s;
        for (size_t i = 0; i < p50.size(); ++i) {
            p50s += QString(" %1x").arg(p50[i], 0, 'f', 2);
            p95s += QString(" %1x").arg(p95[i], 0, 'f', 2);
        }
        std::printf("  block by block, each against %s: p50%s; p95%s\n", against, qPrintable(p50s),
                    qPrintable(p95s));
        std::fflush(stdout);
    }
};

void Append(std::vector<double>* to, const std::vector<double>& values) {
    to->insert(to->end(), values.begin(), values.end());
}

// The first three fields of /proc/loadavg.
QByteArray LoadAverage() {
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly)) return "?";
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

// The student's video area as the X server shows it, read through shared memory.
class WindowReader {
public:
    explicit WindowReader(Display* display) : m_display(display) {}
    ~WindowReader() { release(); }

    // The stamp of the picture the window shows now (fitted 16:9, aspect kept), or -1.
    long long stamp(Window window) {
        XWindowAttributes attributes;
        if (!window) return -1;
        if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
            return -1;
        if (!m_image || m_image->width != attributes.width || m_image->height != attributes.height) {
            release();
            m_image = XShmCreateImage(m_display, attributes.visual, unsigned(attributes.depth), ZPixmap,
                                      nullptr, &m_shm, unsigned(attributes.width), unsigned(attributes.height));
            if (!m_image) return -1;
            m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * m_image->height, IPC_CREAT | 0600);
            m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
            m_shm.readOnly = False;
            XShmAttach(m_display, &m_shm);
            XSync(m_display, False);
            shmctl(m_shm.shmid, IPC_RMID, nullptr);
        }
        if (!XShmGetImage(m_display, window, m_image, 0, 0, AllPlanes)) return -1;
        const int width = m_image->width, height = m_image->height;
        int fitWidth = width, fitHeight = height;
        if (width * kHeight > height * kWidth)
            fitWidth = height * kWidth / kHeight;
        else
            fitHeight = width * kHeight / kWidth;
        const int left = (width - fitWidth) / 2, top = (height - fitHeight) / 2;
        const uint8_t* origin = reinterpret_cast<const uint8_t*>(m_image->data) +
                                size_t(top) * m_image->bytes_per_line + size_t(left) * 4;
        uint64_t ms = 0;
        if (!kvos::stampcode::Read(origin, fitWidth, fitHeight, 4, m_image->bytes_per_line, &ms)) return -1;
        return (long long)ms;
    }

private:
    void release() {
        if (!m_image) return;
        XShmDetach(m_display, &m_shm);
        XDestroyImage(m_image);
        shmdt(m_shm.shmaddr);
        m_image = nullptr;
    }
    Display* m_display;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
};

// The top-level window whose name is `name`, or 0.
Window FindWindow(Display* display, Window under, const char* name) {
    char* own = nullptr;
    if (XFetchName(display, under, &own) && own) {
        const bool match = std::strcmp(own, name) == 0;
        XFree(own);
        if (match) return under;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = FindWindow(display, children[i], name);
    if (children) XFree(children);
    return found;
}

// Stamps of new pictures and when they were seen, until `count` or `ms` passed.
std::vector<double> GlassToGlass(const std::function<long long()>& next, int count, int ms) {
    std::vector<double> latencies;
    long long last = -1;
    QElapsedTimer timer;
    timer.start();
    while (int(latencies.size()) < count && timer.elapsed() < ms) {
        const long long stamp = next();
        if (stamp == -2) break;  // the source ended
        if (stamp > 0 && stamp != last) {
            // The stamp is the millisecond the picture was taken in; its middle is the best guess of when,
            // and a finer `now` keeps the percentiles from moving a whole millisecond at a time.
            const double now = WallMsFine();
            if (last > 0 && stamp > last) latencies.push_back(now - (double(stamp) + 0.5));
            last = stamp;
        }
    }
    return latencies;
}

// The client's road through `services`: a scripted teacher and student in `dir`. Glass to glass over
// `pictures`, then camera start -> first picture over `starts`, added to what the vectors hold; in `stages`
// where the teacher's pictures spent their time while glass to glass was measured.
bool ClientRoad(Display* display, const ServicesProcess& services, const QString& dir, int pictures,
                int starts, std::vector<double>* glass, std::vector<double>* firstPicture, QString* stages) {
    // Sound as in the road suites: the teacher's microphone a tone, the student's speaker a paced file.
    const QDir folder(dir);
    folder.mkpath("teacher-sound");
    folder.mkpath("student-sound");
    AlsaTestConfig teacherSound(folder.filePath("teacher-sound"), 1000, 600),
        studentSound(folder.filePath("student-sound"), 1000, 1);
    QProcessEnvironment studentEnv = studentSound.environment();
    studentEnv.insert("QT_QPA_PLATFORM", "xcb");
    ScriptedClientProcess student(KV_SCRIPTED_CLIENT, "student",
                                  services.clientDir(folder.filePath("student")), studentEnv);
    QProcessEnvironment teacherEnv = teacherSound.environment();
    teacherEnv.insert("KV_PATTERN_CAMERA", "stamp");
    ScriptedClientProcess teacher(KV_SCRIPTED_CLIENT, "teacher",
                                  services.clientDir(folder.filePath("teacher")), teacherEnv);
    if (!student.start({"--account", "student", "--password", "student123", "--class", "501"}) ||
        !student.waitFor([](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
                         "the classroom"))
        return false;
    if (!teacher.start({"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}) ||
        !teacher.waitFor([](const QJsonObject& s) { return s["camera"] == 1 && s["framesSent"].toBool(); },
                         "the camera published"))
        return false;
    auto videoWindow = [&] { return Window(student.last()["videoWindow"].toString().toULong()); };
    WindowReader reader(display);  // its shared memory goes before the caller closes the display
    QElapsedTimer waited;
    waited.start();
    while (reader.stamp(videoWindow()) < 0 && waited.elapsed() < 60000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto shown = [&] {
        QCoreApplication::processEvents();
        const long long stamp = reader.stamp(videoWindow());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return stamp;
    };
    Append(glass, GlassToGlass(shown, pictures, 120000));

    for (int start = 0; start < starts; ++start) {
        // Statuses from before the camera came on, unread while the picture was awaited, would pass the
        // waits for it off at once: the off would then go out only with the next on, and each start would
        // also time the teacher's camera stop. Both are read past first.
        if (!teacher.waitFor([](const QJsonObject& s) { return s["camera"] == 1; }, "the camera on") ||
            !student.waitFor([](const QJsonObject& s) { return s["camera"] == 1; }, "the camera shared"))
            break;
        teacher.send("camera");
        if (!teacher.waitFor([](const QJsonObject& s) { return s["camera"] == 0; }, "the camera off") ||
            !student.waitFor([](const QJsonObject& s) { return s["camera"] == 0; }, "the idle view"))
            break;
        // The first publish, the one glass to glass watched, has ended: the teacher says its stages.
        if (start == 0 &&
            teacher.waitFor([](const QJsonObject& s) { return !s["pictureStages"].toString().isEmpty(); },
                            "the pictures' stages", 5000))
            *stages = teacher.last()["pictureStages"].toString();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long long pressed = WallMs();
        teacher.send("camera");
        long long stamp = -1;
        waited.restart();
        while (waited.elapsed() < 30000 && (stamp = shown()) < pressed) {
        }
        if (stamp >= pressed) firstPicture->push_back(double(WallMs() - pressed));
        // With the logs kept, each start's time, to be found in them.
        if (stamp >= pressed && qEnvironmentVariableIsSet("KV_ROAD_LATENCY_KEEP"))
            std::printf("  start at %lld: %.0f ms\n", pressed, firstPicture->back());
    }
    teacher.stop();
    student.stop();
    return true;
}
// One block of the anchor through the services of `ini`: two of ffplay's four ways (block by block each
// way has its turns), keeping the block's best start in `bestWindow`, and `pipePictures` of the ffmpeg
// command line at a pipe added to `anchorGlass`.
bool Anchor(Display* display, const QTemporaryDir& work, const QMap<QString, QString>& ini, int block,
            int pipePictures, std::vector<double>* bestWindow, std::vector<double>* anchorGlass) {
    std::vector<double>& windowGlass = *bestWindow;
    QElapsedTimer waited;
    // The anchor publishes and plays as the same teacher and student.
    benchroad::AnchorPublish publisher(ini, work.filePath("services/service.ini"));
    const QString publishUrl = publisher.open();
    BusinessPeer studentSession;
    benchroad::LiveLogin player(ini);
    if (publishUrl.isEmpty() || !studentSession.login(10002, "student", "student123") || !player.ok ||
        player.peer.login("10002", "501") != 0) {
        std::fprintf(stderr, "road_latency: the anchor cannot log in to the live service\n");
        return false;
    }
    const QString playUrl = QString::fromStdString(livemedia::StreamUrl(
        ini["LiveMediaServer"].toStdString(), "release-501", "10002", player.peer.mediaKey.toStdString()));
    const QString size = QString("%1x%2").arg(kWidth).arg(kHeight);
    const QByteArray encodeCommand =
        ("ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt bgr24 -s " + size +
         " -framerate 15 -i - -c:v libx264 -preset ultrafast -tune zerolatency -g 15 -pix_fmt yuv420p -f flv '" +
         publishUrl + "'")
            .toUtf8();
    const QByteArray decodeCommand = ("ffmpeg -hide_banner -loglevel error -fflags nobuffer -flags low_delay -rw_timeout 2000000 -i '" +
                                      playUrl + "' -f rawvideo -pix_fmt gray -")
                                         .toUtf8();
    FILE* encoder = popen(encodeCommand.constData(), "w");
    if (!encoder) {
        std::fprintf(stderr, "road_latency: no ffmpeg (scripts/bench installs it)\n");
        return false;
    }
    std::atomic<bool> drawing{true};
    std::thread camera([&] { benchroad::PipePattern(encoder, drawing, true); });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the stream is there before the player asks

    // ffplay on a window of its own, read from the X server. A backlog it takes at its start (the probe,
    // the window, the first keyframe) stays for the whole play while it shows pictures at their own pace;
    // with every time 0 (setpts=0) it shows each picture once decoded, as the client does. So it is started
    // several times, drawing into SDL's default window (backed by OpenGL, emulated on the CPU here) and into
    // a plain X11 one, either way, and the anchor is the start that came closest.
    struct Way {
        const char* name;
        QStringList environment;
        QStringList arguments;
    };
    const QStringList gl{"SDL_RENDER_DRIVER=software"},
        x11{"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"}, now{"-vf", "setpts=0"};
    const Way ways[] = {{"GL-backed window", gl, {}},
                        {"X11 window", x11, {}},
                        {"GL-backed window, setpts=0", gl, now},
                        {"X11 window, setpts=0", x11, now}};
    const int kWaysPerBlock = 2;
    const char kTitle[] = "road-latency-ffplay";
    for (int turn = 0; turn < kWaysPerBlock; ++turn) {
        {
            const int index = (block * kWaysPerBlock + turn) % 4;
            const Way& way = ways[index];
            QProcess ffplay;
            QProcessEnvironment ffplayEnv = QProcessEnvironment::systemEnvironment();
            for (const QString& variable : way.environment)
                ffplayEnv.insert(variable.section('=', 0, 0), variable.section('=', 1));
            ffplayEnv.insert("SDL_AUDIODRIVER", "dummy");
            ffplay.setProcessEnvironment(ffplayEnv);
            ffplay.start("ffplay",
                         QStringList{"-hide_banner", "-loglevel", "error", "-fflags", "nobuffer", "-flags",
                                     "low_delay", "-framedrop", "-an", "-window_title", kTitle, "-x",
                                     QString::number(kWidth), "-y", QString::number(kHeight)} +
                             way.arguments + QStringList{playUrl});
            Window ffplayWindow = 0;
            // waitForStarted(0) is false while the child has not yet run: wait for that first, then the window.
            ffplay.waitForStarted(10000);
            waited.restart();
            while (ffplay.state() == QProcess::Running &&
                   !(ffplayWindow = FindWindow(display, DefaultRootWindow(display), kTitle)) &&
                   waited.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<double> glass;
            if (ffplayWindow) {
                WindowReader windowReader(display);
                auto onWindow = [&] {
                    const long long stamp = windowReader.stamp(ffplayWindow);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return stamp;
                };
                glass = GlassToGlass(onWindow, kPictures, 120000);
            } else {
                std::fprintf(stderr, "road_latency: no ffplay window (scripts/setup --bench installs ffmpeg)\n");
            }
            ffplay.kill();
            ffplay.waitForFinished();
            Print(QString("ffplay block %1, %2").arg(block + 1).arg(way.name).toUtf8().constData(), glass);
            if (!glass.empty() && (windowGlass.empty() || Percentile(glass, 0.5) < Percentile(windowGlass, 0.5)))
                windowGlass = glass;
        }
    }
    FILE* decoder = popen(decodeCommand.constData(), "r");
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight);
    auto played = [&]() -> long long {
        if (!decoder || fread(frame.data(), 1, frame.size(), decoder) != frame.size()) return -2;
        uint64_t ms = 0;
        return kvos::stampcode::Read(frame.data(), kWidth, kHeight, 1, kWidth, &ms) ? (long long)ms : -1;
    };
    Append(anchorGlass, GlassToGlass(played, pipePictures, 120000));
    drawing = false;
    camera.join();
    pclose(encoder);  // the stream ends, and the player two seconds later
    if (decoder) pclose(decoder);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pictures = argc > 1 ? std::max(kBlocks, std::atoi(argv[1])) : kPictures;
    Display* display = XOpenDisplay(nullptr);
    // The student's window may go between two looks at it: that look fails, the next one goes on.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!display) {
        std::fprintf(stderr, "road_latency: no X display\n");
        return 1;
    }
    QTemporaryDir work;
    // KV_ROAD_LATENCY_KEEP=1 keeps the clients' and services' logs for reading the road's own times.
    if (qEnvironmentVariableIsSet("KV_ROAD_LATENCY_KEEP")) {
        work.setAutoRemove(false);
        std::printf("logs kept in %s\n", qPrintable(work.path()));
    }
    ServicesProcess services;
    QDir().mkpath(work.filePath("services"));
    if (!services.start(KV_SERVICES, work.filePath("services"))) {
        std::fprintf(stderr, "road_latency: kelvora-services did not start\n");
        return 1;
    }
    const QMap<QString, QString> ini = benchroad::ReadIni(work.filePath("services/service.ini"));
    if (ini.value("LiveMediaServer").isEmpty()) {
        std::fprintf(stderr, "road_latency: no media server (nginx with its RTMP module)\n");
        return 1;
    }

    ServicesProcess oneWorker;
    if (!oneWorker.start(KV_SERVICES, work.filePath("one-worker/services"), {"--media-workers", "1"})) {
        std::fprintf(stderr, "road_latency: the one-worker services did not start\n");
        return 1;
    }
    // What the two nodes run, read from them: where both run alike, the workers comparison has no sides.
    auto nodeShape = [](const ServicesProcess& of, int* workers) {
        const QList<NginxNode> nodes = NginxNodes(of.pid());
        *workers = nodes.isEmpty() ? 0 : NginxWorkerCount(nodes.first());
        return nodes.isEmpty() ? QString("no node") : NginxNodeShape(nodes.first());
    };
    QString alike;
    auto readNodes = [&] {
        int workers = 0, one = 0;
        const QString shape = nodeShape(services, &workers), oneShape = nodeShape(oneWorker, &one);
        alike = workers != one               ? QString()
                : RunsAsRoot(services.pid()) ? shape + " (" + FewerWorkersWhy(services.pid()) + ")"
                                             : shape;
        return "the default node runs " + shape + ", the one-worker node " + oneShape;
    };
    std::printf("%s\n", qPrintable(readNodes()));
    std::fflush(stdout);
    const QString beforeProgram = qEnvironmentVariable("KV_ROAD_LATENCY_BEFORE");
    ServicesProcess before;
    if (!beforeProgram.isEmpty() && !before.start(beforeProgram, work.filePath("before/services"))) {
        std::fprintf(stderr, "road_latency: %s did not start\n", qPrintable(beforeProgram));
        return 1;
    }
    // KV_ROAD_LATENCY_PART=client: the client's road alone, without the anchor.
    const bool anchor = qgetenv("KV_ROAD_LATENCY_PART") != "client";
    std::vector<double> clientGlass, firstPicture, oneWorkerGlass, oneWorkerFirst, windowGlass, anchorGlass;
    std::vector<double> beforeGlass, beforeFirst;
    BlockRatios paired;  // each block's client glass to glass against that block's best ffplay start
    for (int block = 0; block < kBlocks; ++block) {
        const QString name = QString("block%1").arg(block + 1);
        std::vector<double> glass, first, oneGlass, oneFirst, window, earlierGlass, earlierFirst;
        QString stages, oneStages, earlierStages;
        const QByteArray loadBefore = LoadAverage();
        auto throughBefore = [&] {
            return beforeProgram.isEmpty() ||
                   ClientRoad(display, before, work.filePath("before/" + name), pictures / kBlocks,
                              kStarts / kBlocks, &earlierGlass, &earlierFirst, &earlierStages);
        };
        auto throughOne = [&] {
            if (ClientRoad(display, oneWorker, work.filePath("one-worker/" + name), pictures / kBlocks,
                           kStarts / kBlocks, &oneGlass, &oneFirst, &oneStages))
                return true;
            std::fprintf(stderr, "road_latency: the one-worker node's run failed\n");
            return false;
        };
        // The one-worker node goes first in every other block: what a block's first or last run meets
        // (the load climbing with the busy loops, a colder cache) falls on both nodes alike.
        const bool oneGoesFirst = block % 2;
        if (oneGoesFirst && (!throughOne() || !throughBefore())) return 1;
        if (!ClientRoad(display, services, work.filePath("default/" + name), pictures / kBlocks,
                        kStarts / kBlocks, &glass, &first, &stages))
            return 1;
        if (!oneGoesFirst && !throughBefore()) return 1;
        if (anchor && !Anchor(display, work, ini, block, pictures / kBlocks, &window, &anchorGlass))
            return 1;
        if (!oneGoesFirst && !throughOne()) return 1;
        // Block by block: a loaded block shows as itself, not only in the run's figures.
        const QByteArray title = QString("block %1 of %2").arg(block + 1).arg(kBlocks).toUtf8();
        std::printf("\n%s (load %s before, %s after)\n", title.constData(), loadBefore.constData(),
                    LoadAverage().constData());
        Print("  client glass to glass", glass);
        Print("  ffplay window, the block's best start", window);
        Print("  client, a node of one worker", oneGlass);
        Print("  client camera start -> picture", first);
        Print("  the same, a node of one worker", oneFirst);
        std::printf("  teacher's stages (p50/p95 ms): %s\n  the same, one worker's run: %s\n",
                    qPrintable(stages.isEmpty() ? "none said" : stages),
                    qPrintable(oneStages.isEmpty() ? "none said" : oneStages));
        Compare((title + ", glass to glass, client / ffplay window").constData(), glass, window);
        readNodes();
        CompareNodes((title + ", first picture, workers / one worker").constData(), first, oneFirst, alike);
        paired.add(glass, window);
        if (!beforeProgram.isEmpty()) {
            Print("  client, the default node before", earlierGlass);
            Print("  the same, camera start -> picture", earlierFirst);
            std::printf("  teacher's stages, the run before: %s\n",
                        qPrintable(earlierStages.isEmpty() ? "none said" : earlierStages));
            Compare((title + ", glass to glass, workers before / one worker").constData(), earlierGlass,
                    oneGlass);
            CompareNodes((title + ", glass to glass, workers / one worker").constData(), glass, oneGlass,
                         alike);
            Append(&beforeGlass, earlierGlass);
            Append(&beforeFirst, earlierFirst);
        }
        Append(&clientGlass, glass);
        Append(&firstPicture, first);
        Append(&oneWorkerGlass, oneGlass);
        Append(&oneWorkerFirst, oneFirst);
        if (!window.empty() &&
            (windowGlass.empty() || Percentile(window, 0.5) < Percentile(windowGlass, 0.5)))
            windowGlass = window;
    }
    const QString ran = readNodes();  // what the nodes ran, read while they still run
    services.stop();
    oneWorker.stop();
    before.stop();

    std::printf("\n");
    Print("client glass to glass", clientGlass);
    Print("  the same, a node of one worker", oneWorkerGlass);
    if (anchor) {
        Print("anchor: ffplay window (its best start)", windowGlass);
        Print("ffmpeg command line (pipe)", anchorGlass);
    }
    Print("client camera start -> picture", firstPicture);
    Print("  the same, a node of one worker", oneWorkerFirst);
    std::printf("\n");
    // A side without figures gives no ratio (and the run fails), not a negative one.
    // Pooled: the client over all blocks against the run's best start; paired: block by block.
    Compare("glass to glass, client / ffplay window (the anchor, the run's best start)", clientGlass,
            windowGlass);
    paired.print("that block's best ffplay start");
    Compare("glass to glass, client / ffmpeg command line", clientGlass, anchorGlass);
    std::printf("%s\n", qPrintable(ran));
    CompareNodes("glass to glass, workers / one worker", clientGlass, oneWorkerGlass, alike);
    CompareNodes("first picture, workers / one worker", firstPicture, oneWorkerFirst, alike);
    if (!beforeProgram.isEmpty()) {
        Print("client glass to glass, the default node before", beforeGlass);
        Print("client camera start -> picture, the same", beforeFirst);
        Compare("glass to glass, workers before / one worker", beforeGlass, oneWorkerGlass);
        Compare("first picture, workers before / one worker", beforeFirst, oneWorkerFirst);
        Compare("glass to glass, workers / workers before", clientGlass, beforeGlass);
    }
    std::fflush(stdout);
    XCloseDisplay(display);
    return clientGlass.empty() || (anchor && (windowGlass.empty() || anchorGlass.empty())) ||
                   firstPicture.empty() || oneWorkerFirst.empty()
               ? 1
               : 0;
}
