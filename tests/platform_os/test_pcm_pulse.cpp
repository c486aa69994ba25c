// A live microphone on a desktop's sound server that dies and comes back: a private PulseAudio (or PipeWire,
// tests/support/pulsetestserver.h) behind ALSA's "default", killed and started again while it records.
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "alsapcm.h"
#include "goertzel.h"
#include "librarythread.h"
#include "pulsetestserver.h"
#include "soundsuite.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "testuser.h"

namespace {
const int kRate = 44100;
const double kToneHz = 440;

int ThreadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Records "default" as the class's microphone does, in blocks of 10 ms (not the device's period), and once
// the device is lost opens it again every 3 s.
class LiveMic {
public:
    LiveMic() : m_thread([this] { run(); }) {}
    ~LiveMic() {
        m_stop = true;
        m_thread.join();
    }

    long long framesRead() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_first + static_cast<long long>(m_samples.size() / 2);
    }
    // What was read from frame `from` on (as far as it is still kept).
    std::vector<int16_t> since(long long from) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t skip = size_t(std::max(from - m_first, 0LL)) * 2;
        return std::vector<int16_t>(m_samples.begin() + std::min(skip, m_samples.size()), m_samples.end());
    }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        std::unique_ptr<kvos::PcmCapture> capture;
        std::vector<int16_t> block(441 * 2);
        auto retryAt = Clock::now();
        while (!m_stop) {
            if (!capture) {
                if (Clock::now() < retryAt) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                capture = kvos::AlsaPcmFactory().createCapture();
                if (!capture->open("", kvos::PcmFormat())) {
                    capture.reset();
                    retryAt = Clock::now() + std::chrono::seconds(3);
                    continue;
                }
            }
            const long n = capture->read(block.data(), 441, 100);
            if (n < 0) {
                capture.reset();
                retryAt = Clock::now() + std::chrono::seconds(3);
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_samples.insert(m_samples.end(), block.begin(), block.begin() + n * 2);
            // The last ten seconds are plenty for any look.
            const size_t most = size_t(kRate) * 2 * 10;
            if (m_samples.size() > 2 * most) {
                const size_t drop = m_samples.size() - most;
                m_samples.erase(m_samples.begin(), m_samples.begin() + long(drop));
                m_first += static_cast<long long>(drop / 2);
            }
        }
    }

    mutable std::mutex m_mutex;
    std::vector<int16_t> m_samples;
    long long m_first = 0;  // the frame m_samples starts with
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
}  // namespace

class TestPcmPulse : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<PulseTestServer> m_pulse;

    // Whether the microphone reads the tone, on both channels, in a block read from frame `from` on, within
    // `ms`.
    static bool hears(const LiveMic& mic, long long from, int ms) {
        const size_t window = 8192;
        size_t at = 0;
        return QTest::qWaitFor(
            [&] {
                const std::vector<int16_t> read = mic.since(from);
                for (; (at + window) * 2 <= read.size(); at += window / 4)
                    if (goertzel::HasTone(read, 2, 0, kRate, kToneHz, at, window) &&
                        goertzel::HasTone(read, 2, 1, kRate, kToneHz, at, window))
                        return true;
                return false;
            },
            ms);
    }

private slots:
    void initTestCase() {
        QString error;
        m_pulse = StartSoundSuite(m_work.file("pulse"), &error);
        QVERIFY2(m_pulse, qPrintable(error));
    }

    // Restarts under a live microphone: each time it hears the tone again by itself, well before the next
    // restart, and nothing is left behind. With shared memory, a server that dies while the pulse plugin
    // holds part of a block deadlocks the plugin: its read is given up and two threads stay for good. That
    // took about one PulseAudio restart in six, so there are twenty, for a run to seldom miss it.
    void liveMicrophoneComesBackAfterEachRestart() {
        QVERIFY(m_pulse->playSourceTone(kToneHz, 600));
        LiveMic mic;
        QVERIFY2(hears(mic, 0, 15000), "the microphone never heard the tone");
        const int threads = ThreadCount();
        const int rounds = m_pulse->pipewire() ? 10 : 20;
        for (int round = 0; round < rounds; ++round) {
            m_pulse->kill();
            QVERIFY2(m_pulse->restart(), qPrintable(m_pulse->error()));
            QVERIFY(m_pulse->playSourceTone(kToneHz, 600));
            const long long from = mic.framesRead();
            QElapsedTimer back;
            back.start();
            QVERIFY2(hears(mic, from, 20000), qPrintable(QString("round %1: not heard again\n%2")
                                                             .arg(round)
                                                             .arg(LogLinesWith("audio:").join('\n'))));
            qInfo("round %d: heard again %lld ms after the server's return, %d threads", round,
                  back.elapsed(), ThreadCount());
        }
        // A call given up that still comes back has a while to do so; one in a deadlocked plugin never does.
        // One thread of allowance: the library may start one of its own a little late.
        const bool none = QTest::qWaitFor(
            [&] { return kvos::LibraryThread::sittingInAll() == 0 && ThreadCount() - threads <= 1; }, 10000);
        QVERIFY2(none, qPrintable(QString("%1 more threads than before the restarts, %2 left behind\n%3")
                                      .arg(ThreadCount() - threads)
                                      .arg(kvos::LibraryThread::sittingInAll())
                                      .arg(LogLinesWith("audio:").join('\n'))));
    }

    // A server that hangs (stopped, not gone) under a live microphone: the microphone's calls stick in it and
    // are left behind, but no more than one thread for the device, with its library's beside it, however
    // often the microphone tries again; once the server goes on, the call returns and the microphone hears
    // again.
    void hungServerKeepsOneThreadBehind() {
        QVERIFY(m_pulse->playSourceTone(kToneHz, 600));
        LiveMic mic;
        QVERIFY2(hears(mic, 0, 15000), "the microphone never heard the tone");
        const int threads = ThreadCount();
        m_pulse->freeze(true);
        int most = 0;
        // Long enough for several tries to open it again, each left behind in the server before.
        (void)QTest::qWaitFor(
            [&] {
                most = std::max(most, ThreadCount() - threads);
                return false;
            },
            30000);
        m_pulse->freeze(false);
        const long long from = mic.framesRead();
        QVERIFY2(hears(mic, from, 30000), qPrintable(LogLinesWith("audio:").join('\n')));
        QVERIFY2(most <= 2, qPrintable(QString("%1 more threads while the server hung\n%2")
                                           .arg(most)
                                           .arg(LogLinesWith("audio:").join('\n'))));
    }
    // A playback its program stops feeding for longer than its buffer runs dry, which xruns() tells on every
    // path: PipeWire's own plugin reports an xrun, the pulse plugin does not (through PulseAudio and PipeWire
    // alike its stream keeps running, saying a delay of 0). A capture not read for as long has lost sound
    // only where the device has no more room than its buffer: through PipeWire's own plugin, which says it
    // full; the pulse plugin's server keeps what its ring cannot hold. Moved in time, a stream tells no xrun:
    // tried a few times, for a loaded machine's real stall.
    void starvedStreamTellsItsXruns_data() {
        QTest::addColumn<bool>("capture");
        QTest::newRow("playback") << false;
        QTest::newRow("capture") << true;
    }
    void starvedStreamTellsItsXruns() {
        QFETCH(bool, capture);
        QVERIFY(m_pulse->playSourceTone(kToneHz, 600));
        std::unique_ptr<kvos::PcmCapture> in;
        std::unique_ptr<kvos::PcmPlayback> out;
        kvos::PcmStream* stream = nullptr;
        std::vector<int16_t> block(1024 * 2, 1000);
        // A second of sound moved as fast as the device takes or gives it; false when the device failed.
        auto second = [&] {
            for (long done = 0; done < kRate;) {
                const long n =
                    capture ? in->read(block.data(), 1024, 200) : out->write(block.data(), 1024, 200);
                if (n < 0) return false;
                done += n;
            }
            return true;
        };
        bool clean = false;
        for (int tries = 0; tries < 3 && !clean; ++tries) {
            if (capture)
                stream = (in = kvos::AlsaPcmFactory().createCapture()).get();
            else
                stream = (out = kvos::AlsaPcmFactory().createPlayback()).get();
            QVERIFY2(stream->open("", kvos::PcmFormat()), stream->lastError().c_str());
            QVERIFY2(second(), stream->lastError().c_str());
            clean = stream->xruns() == 0;
        }
        QVERIFY(clean);
        QTest::qWait(1000);
        QVERIFY2(second(), stream->lastError().c_str());
        if (capture && !m_pulse->pipewireAlsa()) return;
        // The write that found the device dry may still be in flight.
        QTRY_VERIFY_WITH_TIMEOUT(stream->xruns() > 0, 5000);
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do: the server's own user, to whom
// PulseAudio hands the sound in shared memory.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_GUILESS_MAIN(TestPcmPulse)
#include "test_pcm_pulse.moc"
