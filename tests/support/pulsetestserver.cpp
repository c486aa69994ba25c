/*
 * Runs a private PulseAudio or PipeWire as child processes, gives it named sinks and sources, and
 * drives it with pactl, pacat and ffmpeg to play, record and inspect sound. KV_SOUND_SERVER
 * settles the kind of server once, in the constructor. start() writes the ALSA configuration,
 * launches the daemons and waits until pactl gets an answer; addDevices() needs that answering
 * server to make the null sink and set the defaults. Tones go into a sink, pacat writes the null
 * sink's monitor to recorded.raw, and recordings are read back from that file. Start-up failures
 * leave m_ok false and a text in m_error.
 */
#include "pulsetestserver.h"
#include "suitelogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Frames per second, the rate given to the sinks, sources and pacat; a frame is two 16-bit
// samples, 4 bytes.
const int kRate = 44100;

// The environment of the daemons and of the tools run against them. Everything else is inherited
// from this process.
QProcessEnvironment PrivateEnvironment(const QString& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own home and runtime folder: no user's or system's server, cookie or configuration is touched.
    env.insert("HOME", dir + "/home");
    env.insert("XDG_RUNTIME_DIR", dir + "/run");
    env.insert("XDG_CONFIG_HOME", dir + "/home/.config");
    env.insert("PULSE_RUNTIME_PATH", dir + "/run");
    env.insert("PULSE_STATE_PATH", dir + "/state");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // applyToProcess() sets this variable in the test's own process, so it would be inherited
    // here. The tools get the server's address as an argument instead.
    env.remove("PULSE_SERVER");
    return env;
}
}  // namespace

// "pipewire-alsa" implies PipeWire, so m_pipewire is worked out from m_pipewireAlsa, which has to
// stay declared before it. A failed start is not thrown: the object exists with ok() false, and no
// device is tried.
PulseTestServer::PulseTestServer(const QString& dir)
    : m_dir(dir),
      m_pipewireAlsa(qEnvironmentVariable("KV_SOUND_SERVER") == "pipewire-alsa"),
      m_pipewire(m_pipewireAlsa || qEnvironmentVariable("KV_SOUND_SERVER") == "pipewire") {
    if (start()) addDevices();
}

// "default" as a desktop with pipewire-alsa has it: PipeWire's own plugin, which scripts/setup unpacks
// (its package cannot be installed beside pulseaudio). The plugin is copied in, so that the test user can
// load it whoever's cache it is in.
QString PulseTestServer::pipewireAlsaConfig() {
    // Returns a null string, with m_error set, when a plugin cannot be copied; start() takes an
    // empty configuration as failure. The folder in KV_PIPEWIRE_ALSA_DIR wins over the one in the
    // user's cache.
    QString cache = qEnvironmentVariable("KV_PIPEWIRE_ALSA_DIR");
    if (cache.isEmpty()) {
        const QString base = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + "/.cache");
        cache = base + "/kelvora/pipewire-alsa";
    }
    QDir().mkpath(m_dir + "/alsa-lib");
    for (const char* kind : {"pcm", "ctl"}) {
        const QString name = QString("libasound_module_%1_pipewire.so").arg(kind);
        // QFile::copy() refuses to overwrite, and restart() comes through here again with the same
        // folder, so a plugin already copied has to count as success.
        if (!QFile::exists(m_dir + "/alsa-lib/" + name) &&
            !QFile::copy(cache + "/" + name, m_dir + "/alsa-lib/" + name)) {
            m_error = "PipeWire's ALSA plugin is not in " + cache + " (scripts/setup fetches it)";
            return QString();
        }
    }
    // %1 is the server's folder and %2 the name shown in device lists. At 4 bytes a frame, 32768
    // bytes make a period of 8192 frames, and 131072 / 32768 gives four periods to the buffer.
    return QString(R"(pcm_type.pipewire { lib "%1/alsa-lib/libasound_module_pcm_pipewire.so" }
ctl_type.pipewire { lib "%1/alsa-lib/libasound_module_ctl_pipewire.so" }
pcm.!default { type pipewire server "%1/run/pipewire-0" playback_node "-1" capture_node "-1"
               hint { show on description "%2" } }
pcm.kvlongperiods { type pipewire server "%1/run/pipewire-0" playback_node "-1" capture_node "-1"
                    period_bytes 32768 buffer_bytes 131072 }
ctl.!default { type pipewire server "%1/run/pipewire-0" }
)")
        .arg(m_dir, description());
}

// Also runs on every restart, in the same folder, so each step has to cope with what an earlier
// run left. The tools are looked for first, so that a missing package is reported by name and not
// as a server that stays silent.
bool PulseTestServer::start() {
    const QString daemon = QStandardPaths::findExecutable(m_pipewire ? "pipewire" : "pulseaudio");
    if (daemon.isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty() ||
        QStandardPaths::findExecutable("pacat").isEmpty()) {
        m_error = QString(m_pipewire ? "pipewire" : "pulseaudio") +
                  " or the tools pactl and pacat are not installed (scripts/setup installs them)";
        return false;
    }
    for (const char* sub : {"home", "run", "state"}) QDir().mkpath(m_dir + "/" + sub);
    QFile::setPermissions(m_dir + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QString config;
    // The condition also fills `config`: on success it holds the definitions of "default", to
    // which the shared ones are appended below.
    if (m_pipewireAlsa && (config = pipewireAlsaConfig()).isEmpty()) return false;
    if (!m_pipewireAlsa)
        config = QString(
                     R"(pcm.!default { type pulse server "%1" hint { show on description "%2" } }
ctl.!default { type pulse server "%1" }
)")
                     .arg(server(), description());
    // Both kinds of server get these: "pulse" goes through the PulseAudio socket even where
    // "default" uses PipeWire's own plugin, and "kvnamed" only wraps "pulse".
    config += QString(R"(pcm.pulse { type pulse server "%1" }
ctl.pulse { type pulse server "%1" }
pcm.kvnamed { type plug slave.pcm "pulse" }
)")
                  .arg(server());
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) <= 0) {
        m_error = "cannot write " + configPath();
        return false;
    }
    file.close();
    // Comes after the folders, plugin copies and asound.conf are made and before the daemons,
    // which run as the test user, need them.
    TestUser::get().give(m_dir);

    if (!startDaemons()) return false;
    QElapsedTimer waited;
    waited.start();
    // A started process may not have its socket yet, so readiness means a successful `pactl info`,
    // which prints something. The loop gives up early when the main daemon has ended, otherwise
    // after 15 seconds, and puts the end of the log into the error.
    while (pactl({"info"}).isEmpty()) {
        if (m_daemon.state() == QProcess::NotRunning || waited.elapsed() > 15000) {
            QFile log(m_dir + (m_pipewire ? "/pipewire-pulse.log" : "/pulseaudio.log"));
            log.open(QIODevice::ReadOnly);
            m_error = QString(m_pipewire ? "pipewire-pulse" : "pulseaudio") +
                      " did not answer: " + QString::fromUtf8(log.readAll().right(2000));
            return false;
        }
        QThread::msleep(50);
    }
    // True already without devices, which is the state restartWithoutDevices() hands to its
    // caller.
    m_ok = true;
    return true;
}

bool PulseTestServer::addDevices() {
    // Stays false through every early return below, so ok() is true again only when the sink, the
    // source and both defaults stand.
    m_ok = false;
    // isNull() and not isEmpty(): pactl() returns null only for a failed command, while a
    // successful one may print nothing.
    if (pactl({"load-module", "module-null-sink", "sink_name=kvnull", "rate=44100", "channels=2"}).isNull()) {
        m_error = "the sound server made no null sink";
        return false;
    }
    // PipeWire makes a module's nodes a little after loading it: the source on the monitor needs the monitor.
    QElapsedTimer made;
    made.start();
    // The tab ends the name column, so only the whole name matches. Running out of time is no
    // error here: loading the source on the monitor then decides.
    while (m_pipewireAlsa && !pactl({"list", "short", "sources"}).contains("kvnull.monitor\t") &&
           made.elapsed() < 10000)
        QThread::msleep(20);
    if (m_pipewireAlsa && pactl({"load-module", "module-remap-source", "master=kvnull.monitor",
                                 "source_name=" + micSource(), "rate=44100", "channels=2"})
                              .isNull()) {
        m_error = "pipewire-pulse made no source on the null sink's monitor";
        return false;
    }
    // Nor does it take a default it does not know yet.
    made.restart();
    // Both defaults are retried together until one round succeeds for both; repeating the one that
    // already worked changes nothing. After 10 seconds the error lists the sources the server does
    // know.
    while (pactl({"set-default-source", micSource()}).isNull() ||
           pactl({"set-default-sink", "kvnull"}).isNull()) {
        if (made.elapsed() > 10000) {
            m_error =
                "the sound server refused the null sink's defaults: " + pactl({"list", "short", "sources"});
            return false;
        }
        QThread::msleep(50);
    }
    m_ok = true;
    return true;
}

// Returning true means only that the processes were launched; start() waits for the server to
// answer.
bool PulseTestServer::startDaemons() {
    if (m_pipewire) return startPipeWire();
    const QString daemon = QStandardPaths::findExecutable("pulseaudio");
    m_daemon.setProcessEnvironment(PrivateEnvironment(m_dir));
    m_daemon.runAsUser(m_dir + "/home");
    m_daemon.setStandardOutputFile(m_dir + "/pulseaudio.log");
    // Output and errors share one log. Appending keeps the second channel from truncating the file
    // or writing over the first.
    m_daemon.setStandardErrorFile(m_dir + "/pulseaudio.log", QIODevice::Append);
    // Runs as root too (CI does): not as the system service, never daemonised, never idle-exiting.
    m_daemon.start(daemon, {"-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit",
                            "--use-pid-file=no", "--log-target=stderr", "-L",
                            "module-native-protocol-unix socket=" + m_dir + "/run/native auth-anonymous=1"});
    if (!m_daemon.waitForStarted(10000)) {
        m_error = "pulseaudio did not start: " + m_daemon.errorString();
        return false;
    }
    return true;
}

// Launches the four processes in order and stops at the first that fails. Those already running
// stay in m_daemon and m_helpers, where kill() finds them.
bool PulseTestServer::startPipeWire() {
    QProcessEnvironment env = PrivateEnvironment(m_dir);
    env.insert("XDG_STATE_HOME", m_dir + "/state");
    env.remove("PULSE_RUNTIME_PATH");  // pipewire-pulse would put its socket there
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir + "/run/bus");
    // The session bus first (wireplumber needs it), then the daemon, its media session and its PulseAudio
    // interface, which makes the socket the tests wait for.
    const QList<QStringList> commands{
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + m_dir + "/run/bus"},
        {"pipewire"},
        {"wireplumber"},
        {"pipewire-pulse"}};
    for (const QStringList& command : commands) {
        const bool daemon = command.first() == "pipewire";
        std::unique_ptr<ChildProcess> helper;
        // The pipewire process itself lives in m_daemon, so that start(), kill() and freeze()
        // treat it as they do PulseAudio. The others get an object each, owned by `helper` until
        // they have started.
        ChildProcess& process = daemon ? m_daemon : *(helper = std::make_unique<ChildProcess>());
        process.setProcessEnvironment(env);
        // As the test user, as PulseAudio runs: its clients, pactl among them, run as that user too.
        process.runAsUser(m_dir + "/home");
        // Read back from the process rather than from `env`, so that any change runAsUser() made
        // to the environment is kept while the bus address is set again.
        QProcessEnvironment own = process.processEnvironment();
        own.insert("DBUS_SESSION_BUS_ADDRESS", env.value("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(own);
        process.setStandardOutputFile(m_dir + "/" + command.first() + ".log");
        process.setStandardErrorFile(m_dir + "/" + command.first() + ".log", QIODevice::Append);
        process.start(command.first(), command.mid(1));
        if (!process.waitForStarted(10000)) {
            m_error = command.first() + " did not start: " + process.errorString();
            return false;
        }
        if (helper) m_helpers.push_back(std::move(helper));
        // The bus counts as ready when its socket file exists; the next processes connect to it.
        // The wait ends after 10 seconds without failing, since start() still checks that the
        // whole server answers.
        if (command.first() == "dbus-daemon") {
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(m_dir + "/run/bus") && waited.elapsed() < 10000) QThread::msleep(20);
        }
    }
    return true;
}

// The clients end before the server they are connected to, and the logs are kept last, when the
// server's processes have written their final lines.
PulseTestServer::~PulseTestServer() {
    stopTone();
    if (m_recorder) stopRecording();
    kill();
    KeepLogs("soundserver", m_dir);
}

// Helpers go in the reverse of their starting order: pipewire-pulse, wireplumber, dbus-daemon, and
// the pipewire daemon after them. Calling it with nothing running is harmless. m_error is left
// alone, so the reason of a failed start can still be read.
void PulseTestServer::kill() {
    // PipeWire's PulseAudio interface goes first, as when the whole sound server crashes.
    for (auto it = m_helpers.rbegin(); it != m_helpers.rend(); ++it) {
        (*it)->kill();
        (*it)->waitForFinished(5000);
    }
    m_helpers.clear();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    m_ok = false;
}

// The state checks matter: a process that is not running has the id 0, and signalling 0 would stop
// the test's own process group. `::kill` is the system call, not the member above.
void PulseTestServer::freeze(bool frozen) {
    const int signal = frozen ? SIGSTOP : SIGCONT;
    if (m_daemon.state() != QProcess::NotRunning) ::kill(pid_t(m_daemon.processId()), signal);
    for (const auto& helper : m_helpers)
        if (helper->state() != QProcess::NotRunning) ::kill(pid_t(helper->processId()), signal);
}

// Devices are added only if the new server answers. The old server's modules are gone with it, so
// the same names can be used again.
bool PulseTestServer::restart() { return restartWithoutDevices() && addDevices(); }

// The folder, and with it the socket path and the ALSA configuration, stays the same, so clients
// already pointed at the server need no new settings.
bool PulseTestServer::restartWithoutDevices() {
    kill();
    m_error.clear();
    return start();
}

void PulseTestServer::applyToProcess() const {
    qputenv("ALSA_CONFIG_PATH", configPath().toUtf8());
    qputenv("PULSE_SERVER", server().toUtf8());
}

// Leaves this process as it is, unlike applyToProcess(); the caller hands the result to its child.
QProcessEnvironment PulseTestServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ALSA_CONFIG_PATH", configPath());
    env.insert("PULSE_SERVER", server());
    return env;
}

// Blocks for up to 10 seconds, as when the server is frozen. Null means failure, whether pactl
// could not start, timed out, crashed or returned an error code. Callers rely on this to tell a
// refused command from a silent one.
QString PulseTestServer::pactl(const QStringList& arguments) const {
    ChildProcess tool;
    tool.setProcessEnvironment(PrivateEnvironment(m_dir));
    tool.runAsUser(m_dir + "/home");
    tool.start("pactl", QStringList{"-s", server()} + arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        // Needed after a timeout, where the tool still runs; it has to end before its object goes.
        tool.kill();
        tool.waitForFinished(1000);
        return QString();
    }
    QString out = QString::fromUtf8(tool.readAllStandardOutput());
    // Empty but not null: the command worked and said nothing.
    if (out.isNull()) out = QString("");
    return out;
}

// Best effort: a command that fails adds nothing, and output of pw-dump that is no valid JSON
// gives an empty array, so the logs are still added.
QString PulseTestServer::describe() const {
    QString text =
        "sink inputs:\n" + pactl({"list", "sink-inputs"}) + "sinks:\n" + pactl({"list", "short", "sinks"});
    if (!m_pipewire) return text;
    ChildProcess dump;
    dump.setProcessEnvironment(PrivateEnvironment(m_dir));
    dump.runAsUser(m_dir + "/home");
    dump.start("pw-dump", QStringList());
    if (!dump.waitForFinished(10000)) dump.kill();
    // Each node's and link's state: a link can stand and still carry nothing.
    for (const QJsonValue& value : QJsonDocument::fromJson(dump.readAllStandardOutput()).array()) {
        const QJsonObject object = value.toObject();
        // "PipeWire:Interface:Node" becomes "Node".
        const QString type = object.value("type").toString().section(':', -1);
        if (type != "Node" && type != "Link") continue;
        const QJsonObject info = object.value("info").toObject();
        const QJsonObject props = info.value("props").toObject();
        text += QString("%1 %2 %3 %4 %5 %6\n")
                    .arg(type)
                    .arg(object.value("id").toInt())
                    .arg(props.value("node.name").toString())
                    .arg(type == "Link" ? QString("%1->%2")
                                              .arg(info.value("output-node-id").toInt())
                                              .arg(info.value("input-node-id").toInt())
                                        : QString())
                    .arg(info.value("state").toString(), info.value("error").toString());
    }
    // And what the session manager and the server said last.
    for (const char* name : {"wireplumber", "pipewire", "pipewire-pulse"}) {
        QFile log(m_dir + "/" + name + ".log");
        if (log.open(QIODevice::ReadOnly)) text += QString("%1.log:\n").arg(name) + log.readAll().right(3000);
    }
    return text;
}

// Takes the first percentage between slashes: from "front-left: 32768 /  50% / -18.06 dB" it reads
// 50. Later channels are ignored, and a failed command gives no match and so -1.
int PulseTestServer::volumeOf(const QString& command, const QString& name) const {
    const QRegularExpressionMatch match = QRegularExpression(R"(/\s*(\d+)%)").match(pactl({command, name}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

int PulseTestServer::sinkVolume() const { return volumeOf("get-sink-volume", "kvnull"); }

int PulseTestServer::sourceVolume(const QString& source) const {
    return volumeOf("get-source-volume", source.isEmpty() ? micSource() : source);
}

// Counts lines, not distinct clients, so a program with two streams counts twice. -1 tells a
// server that could not be asked from one without streams, which gives 0.
int PulseTestServer::clientsOf(const QString& kind) const {
    const QString listing = pactl({"list", "short", kind});
    if (listing.isNull()) return -1;
    // index, sink or source, client ("-" for the server's own), ...
    int count = 0;
    // Fields are counted from 0: in "12<tab>0<tab>7<tab>..." field 2 is "7" and the line counts;
    // with "-" there it does not.
    for (const QString& line : listing.split('\n', Qt::SkipEmptyParts))
        count += line.section('\t', 2, 2) != "-" ? 1 : 0;
    return count;
}

int PulseTestServer::sinkInputs() const { return clientsOf("sink-inputs"); }

int PulseTestServer::sourceOutputs() const { return clientsOf("source-outputs"); }

// `seconds` matters only on PipeWire. On PulseAudio the module keeps sounding, and it is made the
// default source only if it loaded.
bool PulseTestServer::playSourceTone(double hz, int seconds) {
    if (m_pipewire) return playTone(hz, seconds);
    return !pactl({"load-module", "module-sine-source", "source_name=kvsine", "rate=44100",
                   "frequency=" + QString::number(hz)})
                .isNull() &&
           !pactl({"set-default-source", "kvsine"}).isNull();
}

bool PulseTestServer::playLastingSourceTone(double hz) {
    // The 0 is never used as a length: this branch is PulseAudio, where playSourceTone() ignores
    // it.
    if (!m_pipewire) return playSourceTone(hz, 0);
    if (pactl({"load-module", "module-null-sink", "sink_name=kvtonesink", "rate=44100", "channels=2"})
            .isNull())
        return false;
    QElapsedTimer made;
    made.start();
    // The same waits as in addDevices(): the monitor has to exist before it can be remapped, and
    // the new source may be refused as default for a while.
    while (!pactl({"list", "short", "sources"}).contains("kvtonesink.monitor\t") && made.elapsed() < 10000)
        QThread::msleep(20);
    if (pactl({"load-module", "module-remap-source", "master=kvtonesink.monitor", "source_name=kvtonemic",
               "rate=44100", "channels=2"})
            .isNull())
        return false;
    made.restart();
    while (pactl({"set-default-source", "kvtonemic"}).isNull()) {
        if (made.elapsed() > 10000) return false;
        QThread::msleep(50);
    }
    // ffmpeg's sine at half full scale, paced by the sink it blocks on.
    m_lastingTone = std::make_unique<ChildProcess>();
    m_lastingTone->setProcessEnvironment(PrivateEnvironment(m_dir));
    m_lastingTone->runAsUser(m_dir + "/home");
    m_lastingTone->setStandardOutputFile(QProcess::nullDevice());
    m_lastingTone->setStandardErrorFile(m_dir + "/lasting-tone.log");
    // The sine filter's amplitude is 1/8 of full scale, so volume=4 brings it to 1/2, the level of
    // playTone().
    m_lastingTone->start(
        "ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                   QString("sine=frequency=%1:sample_rate=44100").arg(hz), "-af", "volume=4", "-ac", "2",
                   "-f", "pulse", "-server", server(), "-device", "kvtonesink", "kvtone"});
    // Tells only that ffmpeg was launched; what goes wrong later is in lasting-tone.log.
    return m_lastingTone->waitForStarted(10000);
}

// Replaces a tone that still plays. The whole tone is computed beforehand: one second is 44100 * 2
// = 88200 samples, or 176400 bytes, with the same value on the left and right channel.
bool PulseTestServer::playTone(double hz, int seconds) {
    stopTone();
    std::vector<int16_t> samples(size_t(kRate) * size_t(seconds) * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i)
        samples[i * 2] = samples[i * 2 + 1] =
            int16_t(std::lround(16384 * std::sin(2 * M_PI * hz * double(i) / kRate)));
    m_tone = std::make_unique<ChildProcess>();
    m_tone->setProcessEnvironment(PrivateEnvironment(m_dir));
    m_tone->runAsUser(m_dir + "/home");
    m_tone->setStandardOutputFile(QProcess::nullDevice());
    m_tone->start("pacat", {"-s", server(), "--playback", "-d", "kvnull", "--raw", "--format=s16le",
                            "--rate=44100", "--channels=2"});
    if (!m_tone->waitForStarted(10000)) return false;
    // The data is only queued here and goes to pacat's input while this process handles events, so
    // a test that plays a long tone must keep its event loop running. Closing the channel takes
    // effect after the queued data and tells pacat that the tone ends there.
    m_tone->write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
    m_tone->closeWriteChannel();
    return true;
}

// Killed rather than allowed to finish, so what pacat has not played yet is dropped. Does nothing
// when no tone was started.
void PulseTestServer::stopTone() {
    if (!m_tone) return;
    m_tone->kill();
    m_tone->waitForFinished(5000);
    m_tone.reset();
}

// One recording at a time: a running one is ended and its file removed. After a false return
// m_recorder may still be set; the next start, stopRecording() or the destructor clears it.
bool PulseTestServer::startRecording() {
    if (m_recorder) stopRecording();
    QFile::remove(m_dir + "/recorded.raw");
    m_recorder = std::make_unique<ChildProcess>();
    m_recorder->setProcessEnvironment(PrivateEnvironment(m_dir));
    m_recorder->runAsUser(m_dir + "/home");
    m_recorder->setStandardOutputFile(m_dir + "/recorded.raw");
    // PipeWire's PulseAudio interface fills a recording this short with a quantum of silence now and then,
    // which would read as the player's dropouts: it gets a longer one.
    const QString latency = m_pipewire ? "200" : "20";
    m_recorder->start("pacat", {"-s", server(), "--record", "-d", "kvnull.monitor", "--raw", "--format=s16le",
                                "--rate=44100", "--channels=2", "--latency-msec=" + latency});
    if (!m_recorder->waitForStarted(10000)) return false;
    // pacat takes a while to connect; the monitor's silence arriving in the file says it records now.
    QElapsedTimer waited;
    waited.start();
    // A new QFileInfo on each round, because one object may keep the size it read first.
    while (QFileInfo(m_dir + "/recorded.raw").size() == 0) {
        if (waited.elapsed() > 10000 || m_recorder->state() == QProcess::NotRunning) return false;
        QThread::msleep(10);
    }
    return true;
}

// The returned position counts frames from the start of recorded.raw, so the sound under test
// begins at sample index position * 2 in what recorded() returns. The recording goes on after the
// return.
long PulseTestServer::startHearingRecording() {
    // 44100 / 5 = 8820 frames, that is 17640 samples to compare with zero.
    const size_t tail = kRate / 5;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // On a second or third attempt startRecording() ends the deaf recording and begins an
        // empty file, so old samples cannot pass as heard.
        if (!startRecording() || !playTone(1000, 1)) return -1;
        // A deaf recording holds exact zeros; the tone is heard whatever the sink's volume.
        const bool hears = QTest::qWaitFor(
            [&] {
                const std::vector<int16_t> sofar = recorded();
                return std::any_of(sofar.begin(), sofar.end(), [](int16_t sample) { return sample != 0; });
            },
            5000);
        // The tone stops as soon as it is heard, not after its full second.
        stopTone();
        if (!hears) {
            qWarning("the recording did not hear the sink, started again");
            continue;
        }
        // A fifth of a second of exact silence ends the tone.
        long from = -1;
        // Polls until the newest 8820 frames are all zero; a shorter recording cannot qualify.
        // With 30000 frames recorded at that moment, the result is 30000.
        const bool ended = QTest::qWaitFor(
            [&] {
                const std::vector<int16_t> sofar = recorded();
                const size_t frames = sofar.size() / 2;
                if (frames < tail ||
                    !std::all_of(sofar.end() - long(tail) * 2, sofar.end(), [](int16_t s) { return s == 0; }))
                    return false;
                from = long(frames);
                return true;
            },
            5000);
        // A tone that was heard but did not die away within 5 seconds is a failure and not another
        // attempt.
        return ended ? from : -1;
    }
    return -1;
}

// Can be called while pacat is writing: the division drops an odd last byte, so 5 bytes give 2
// samples. A file that is absent or empty gives an empty vector.
std::vector<int16_t> PulseTestServer::recorded() const {
    QFile file(m_dir + "/recorded.raw");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    std::vector<int16_t> samples(size_t(bytes.size()) / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// pacat is asked to end first, so that it can write out what it holds, and is killed only after 5
// seconds. The file is read once the process is gone, so the result is the whole recording;
// without a recorder it is empty, even if an old file exists.
std::vector<int16_t> PulseTestServer::stopRecording() {
    if (!m_recorder) return {};
    m_recorder->terminate();
    if (!m_recorder->waitForFinished(5000)) {
        m_recorder->kill();
        m_recorder->waitForFinished(1000);
    }
    m_recorder.reset();
    return recorded();
}
