// The live microphone on a sound server that dies mid-stream and comes back late: a private PulseAudio (or
// PipeWire, tests/support/pulsetestserver.h) behind ALSA's "default", killed and started again without its
// devices, which come a few seconds later as a session manager's would.
#include <QTest>

#include <chrono>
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
};

// A publish of sound only, its microphone turned on a thread of its own as the publisher does.
class MicRun {
public:
    MicRun()
        : m_thread([this] {
              LiveMic::Handlers handlers;
              handlers.sound = [this](const int16_t*, long frames, unsigned rate, unsigned, long long ms) {
                  std::lock_guard<std::mutex> lock(m_lock);
                  m_chunks.push_back({ms, frames, rate});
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

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<Chunk> m_chunks;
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
