#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "childprocess.h"

// A private PulseAudio for one test: its own home, runtime folder and socket under `dir`, no system
// service, one null sink "kvnull" whose monitor is the default source, killed with the object. An ALSA
// configuration points "default" and "pulse" (devices and controls) at it through ALSA's pulse plugin, and
// "kvnamed" is a plugin of its own on top, without a control. Sound is 44.1 kHz S16LE stereo.
// A machine without the pulseaudio package gets ok() false and error() saying so: tests fail, never skip.
// With KV_SOUND_SERVER=pipewire in the environment the server is PipeWire instead, as a desktop runs it:
// pipewire, wireplumber and pipewire-pulse on a session bus of their own, reached through the same
// PulseAudio interface (the pipewire and pipewire-pulse packages are needed then).
// KV_SOUND_SERVER=pipewire-alsa runs the same PipeWire with ALSA's "default" (device and control) on
// PipeWire's own ALSA plugin, "pulse" staying the pulse plugin. Its control's capture volume is the
// volume of the default source's node, which for a sink's monitor is the sink's own; so there the default
// source is "kvmic", a source of its own fed from the monitor, as a desktop's microphone is a node.
class PulseTestServer {
public:
    explicit PulseTestServer(const QString& dir);
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString server() const { return "unix:" + m_dir + (m_pipewire ? "/run/pulse/native" : "/run/native"); }
    bool pipewire() const { return m_pipewire; }
    bool pipewireAlsa() const { return m_pipewireAlsa; }
    QString configPath() const { return m_dir + "/asound.conf"; }
    // What the device lists call ALSA's "default".
    QString description() const { return m_pipewireAlsa ? "Kelvora PipeWire" : "Kelvora PulseAudio"; }
    // The default source, which the microphone records: the null sink's monitor or "kvmic" on it.
    QString micSource() const { return m_pipewireAlsa ? "kvmic" : "kvnull.monitor"; }
    // On PipeWire's own plugin, a device like "default" that grants only periods of 8,192 frames, four to
    // a buffer, as the plugin does when its configuration bounds them (alsa.period-bytes and
    // alsa.buffer-bytes). Empty on the pulse plugin: it grants whatever period the client asks, and
    // neither its definition nor the server's settings bound that.
    QString longPeriodDevice() const { return m_pipewireAlsa ? "kvlongperiods" : QString(); }

    // Points this process's ALSA at the server; call before ALSA is first used.
    void applyToProcess() const;
    // An environment for a child process that uses the server through ALSA.
    QProcessEnvironment environment() const;

    // Kills the server as a crash does; restart() brings up a fresh one on the same socket, as a desktop's
    // sound server restarts (the volumes are the fresh server's: 100 %).
    void kill();
    bool restart();
    // A fresh server that answers before it has any device, as a desktop's does until its session manager
    // has made them; addDevices() makes the null sink and the microphone's source then.
    bool restartWithoutDevices();
    bool addDevices();
    // Stops (SIGSTOP) or continues every process of the server: a server that hangs without going away,
    // its clients' sockets open and unanswered.
    void freeze(bool frozen);

    // Runs pactl against the server; its standard output, empty on failure.
    QString pactl(const QStringList& arguments) const;
    // The server's streams and, on PipeWire, its nodes' states and links: what a failed check prints.
    QString describe() const;
    // The first channel's volume of the null sink or of a source (the microphone's by default), percent;
    // -1 when unreadable.
    int sinkVolume() const;
    int sourceVolume(const QString& source = QString()) const;
    // Sound clients of the server: playbacks into it (sink inputs) and recordings (source outputs), not
    // counting the server's own ("kvmic" records the monitor).
    int sinkInputs() const;
    int sourceOutputs() const;

    // Plays a tone (half full scale, `seconds` long) into the null sink, so that the monitor hears it.
    bool playTone(double hz, int seconds);
    void stopTone();
    // A tone of the server's own as the default source, as a desktop's microphone is: PulseAudio forwards a
    // client's sound to another client of the same user as it came, but hands its own over in shared
    // memory; it sounds until the server goes. PipeWire has no such module: there the tone is played into
    // the null sink for `seconds` (playTone).
    bool playSourceTone(double hz, int seconds);
    // A tone as the default source for as long as the server runs, on every server, the null sink's
    // monitor left to what clients play: on PulseAudio the server's own (playSourceTone); on PipeWire
    // ffmpeg plays it into a null sink of its own, whose monitor remapped as "kvtonemic" is the source.
    bool playLastingSourceTone(double hz);
    // Records the monitor: what anyone plays into the null sink.
    bool startRecording();
    // Starts the recording while the sink is silent and shows with a short tone that it hears the sink:
    // PipeWire now and then starts a recording deaf (exact zeros while the sink plays, where a fresh
    // recording hears it), and such a one is started again. The frame after the tone has died away, from
    // which the sound under test is looked for; -1 when no recording heard the tone.
    long startHearingRecording();
    // What the recording holds so far; it goes on.
    std::vector<int16_t> recorded() const;
    std::vector<int16_t> stopRecording();

private:
    int volumeOf(const QString& command, const QString& name) const;
    int clientsOf(const QString& kind) const;
    // The daemons, up and answering; no device yet.
    bool start();
    bool startDaemons();
    bool startPipeWire();
    QString pipewireAlsaConfig();

    QString m_dir;
    bool m_pipewireAlsa = false;
    bool m_pipewire = false;
    // PipeWire's session bus, media session and PulseAudio interface beside the daemon.
    std::vector<std::unique_ptr<ChildProcess>> m_helpers;
    QString m_error;
    bool m_ok = false;
    ChildProcess m_daemon;
    std::unique_ptr<ChildProcess> m_tone, m_recorder, m_lastingTone;
};
