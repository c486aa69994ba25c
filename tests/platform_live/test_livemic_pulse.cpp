// The live microphone on a sound server that dies mid-stream and comes back late: a private PulseAudio (or
// PipeWire, tests/support/pulsetestserver.h) behind ALSA's "default", killed and started again without its
// devices, which come a few seconds later as a session manager's would.
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "livemic.h"
#include "pulseclientconfig.h"
#include "pulsetestserver.h"
#include "tempworkdir.h"
#include "testlog.h"

namespace {
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Chunk {
    long long captureMs;
    long frames;
    unsigned rate;
    int peak;
};

// What the handler was told of the microphone: gone or back, after how many chunks.
struct GoneEvent {
    bool gone;
    size_t afterChunks;
};

// A publish of sound only, its microphone turned on a thread of its own as the publisher does.
class MicRun {
public:
    MicRun()
        : m_thread([this] {
              LiveMic::Handlers handlers;
              handlers.sound = [this](const int16_t* samples, long frames, unsigned rate, unsigned channels,
                                      long long ms) {
                  int peak = 0;
                  for (long i = 0; i < frames * long(channels); ++i)
                      peak = std::max(peak, std::abs(int(samples[i])));
                  std::lock_guard<std::mutex> lock(m_lock);
                  m_chunks.push_back({ms, frames, rate, peak});
              };
              handlers.microphoneGone = [this](bool gone, const std::string&) {
                  std::lock_guard<std::mutex> lock(m_lock);
                  m_events.push_back({gone, m_chunks.size()});
              };
              LiveMic mic(true, std::move(handlers), NowMs, LiveMic::Timing());
              for (int waitMs = 0;;) {
                  {
                      std::unique_lock<std::mutex> lock(m_lock);
                      if (waitMs > 0)
                          m_wake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_stop; });
                      if (m_stop) break;
                  }
                  waitMs = mic.Turn(true, "");
              }
              mic.Close();
          }) {}
    ~MicRun() { stop(); }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    std::vector<Chunk> chunks() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_chunks;
    }
    std::vector<GoneEvent> events() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    // Chunks from `from` on with sound in them.
    int loudFrom(size_t from) const {
        std::lock_guard<std::mutex> lock(m_lock);
        int loud = 0;
        for (size_t i = from; i < m_chunks.size(); ++i) loud += m_chunks[i].peak > 1000 ? 1 : 0;
        return loud;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<Chunk> m_chunks;
    std::vector<GoneEvent> m_events;
    std::thread m_thread;
};
}  // namespace

class TestLiveMicPulse : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<PulseTestServer> m_pulse;

private slots:
    void initTestCase() {
        QVERIFY(LogInit(LOG_DEBUG, 0, nullptr, nullptr));
        m_pulse = std::make_unique<PulseTestServer>(m_work.file("pulse"));
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
        m_pulse->applyToProcess();
        kvos::UsePulseWithoutSharedMemory();
    }

    // A headset pulled out while its server stays: the server moves the recording to what is left, the
    // speaker's monitor, where the class plays (a tone here). From the moment that is found silence goes
    // out, said once; the headset plugged in again is recorded again.
    void microphoneMovedToTheMonitorIsSilence() {
        const QStringList headset = {"load-module",           "module-remap-source", "master=kvnull.monitor",
                                     "source_name=kvheadset", "rate=44100",          "channels=2"};
        QString module = m_pulse->pactl(headset).trimmed();
        QVERIFY(!module.isEmpty());
        QTRY_VERIFY(!m_pulse->pactl({"set-default-source", "kvheadset"}).isNull());
        QVERIFY(m_pulse->playTone(1000, 120));
        const int gone = LogLineCount("which is no microphone");
        MicRun mic;
        QTRY_VERIFY_WITH_TIMEOUT(mic.loudFrom(0) > 20, 30000);

        QVERIFY(!m_pulse->pactl({"unload-module", module}).isNull());
        if (!QTest::qWaitFor([&] { return !mic.events().empty(); }, 30000))
            qWarning().noquote() << m_pulse->describe() << LogLinesWith("live sdk").join('\n');
        QCOMPARE(mic.events().size(), size_t(1));
        QVERIFY(mic.events().at(0).gone);
        const size_t goneAt = mic.events().at(0).afterChunks;
        QTRY_VERIFY_WITH_TIMEOUT(mic.chunks().size() > goneAt + 100, 30000);
        QCOMPARE(mic.loudFrom(goneAt), 0);
        QCOMPARE(LogLineCount("which is no microphone"), gone + 1);

        module = m_pulse->pactl(headset).trimmed();
        QVERIFY(!module.isEmpty());
        QTRY_VERIFY(!m_pulse->pactl({"set-default-source", "kvheadset"}).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(mic.events().size() == 2, 30000);
        QVERIFY(!mic.events().at(1).gone);
        QTRY_VERIFY_WITH_TIMEOUT(mic.loudFrom(mic.events().at(1).afterChunks) > 20, 30000);
        mic.stop();
        m_pulse->stopTone();
        m_pulse->pactl({"set-default-source", m_pulse->micSource()});
        m_pulse->pactl({"unload-module", module});
    }

    // The server killed mid-stream and back late: without its devices for a while (a session manager that
    // is late), or holding the reopen (hung while it starts). The stream carries silence on its clock all the
    // while, and the log tells the loss once as the microphone gone, never as overruns nor as a close that
    // did not end; a held reopen is said as such.
    void serverGoneAndBackLate_data() {
        QTest::addColumn<bool>("holds");
        QTest::newRow("back without devices a while") << false;
        QTest::newRow("back holding the reopen") << true;
    }
    void serverGoneAndBackLate() {
        QFETCH(bool, holds);
        const int restarts = LogLineCount("its clock starts again"), gone = LogLineCount("is gone"),
                  back = LogLineCount("is back"), overran = LogLineCount("overran"),
                  held = LogLineCount("the sound server holds the open of the microphone \"default\"");
        MicRun mic;
        QTRY_VERIFY_WITH_TIMEOUT(mic.chunks().size() > 50, 30000);
        m_pulse->kill();
        QTRY_COMPARE_WITH_TIMEOUT(LogLineCount("live sdk: the microphone \"default\" is gone"), gone + 1,
                                  30000);
        if (holds) {
            QVERIFY2(m_pulse->restart(), qPrintable(m_pulse->error()));
            m_pulse->freeze(true);
            // The reopen, 3 s after the loss, meets the server hung.
            QTest::qWait(6000);
            m_pulse->freeze(false);
        } else {
            QVERIFY2(m_pulse->restartWithoutDevices(), qPrintable(m_pulse->error()));
            // Long enough for a reopen or two to meet the server without its devices.
            QTest::qWait(7000);
            QVERIFY2(m_pulse->addDevices(), qPrintable(m_pulse->error()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(LogLineCount("live sdk: the microphone \"default\" is back"), back + 1,
                                  60000);
        QTest::qWait(1000);
        mic.stop();

        QCOMPARE(LogLineCount("is gone"), gone + 1);
        QCOMPARE(LogLineCount("overran"), overran);
        QCOMPARE(LogLineCount("did not close in time"), 0);
        if (holds)
            QCOMPARE(LogLineCount("the sound server holds the open of the microphone \"default\""), held + 1);
        // One clock from the first sound to the last: each chunk follows the one before, but where the clock
        // said it started again (a loaded machine's stall).
        const std::vector<Chunk> chunks = mic.chunks();
        QVERIFY(chunks.size() > 100);
        int jumps = 0;
        for (size_t i = 1; i < chunks.size(); ++i) {
            const long long expected =
                chunks[i - 1].captureMs + chunks[i - 1].frames * 1000LL / chunks[i - 1].rate;
            if (chunks[i].captureMs < expected - 2 || chunks[i].captureMs > expected + 2) ++jumps;
        }
        QCOMPARE(jumps, LogLineCount("its clock starts again") - restarts);
    }
};

QTEST_GUILESS_MAIN(TestLiveMicPulse)
#include "test_livemic_pulse.moc"
