// The live microphone's rules on a scripted device and a clock of the test's own: opens, losses, retries,
// failures said once, and one real-time clock for its sound across all of them.
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "livemic.h"
#include "log.h"
#include "pcmstream.h"
#include "tempworkdir.h"
#include "testlog.h"

namespace {
const unsigned kRate = 48000, kPeriod = 480;  // 10 ms periods
const long long kPeriodMs = kPeriod * 1000LL / kRate;

// What one read does: gives `frames` after `ms` of the test's clock (0 frames: nothing came in the
// wait), or -1 when the device is gone.
struct Step {
    long frames;
    long long ms;
};

struct Script {
    long long now = 0;
    bool openFails = false;
    int attempts = 0, opens = 0;
    long long xruns = 0;     // of the device, whichever capture has it open
    std::deque<Step> steps;  // when none are left a read waits its time-out and gives nothing
    // While set, an open waits in its server (on the microphone's opening thread) until it is cleared.
    std::mutex holdLock;
    std::condition_variable holdEnded;
    bool holdOpen = false;

    void hold(bool held) {
        std::lock_guard<std::mutex> lock(holdLock);
        holdOpen = held;
        holdEnded.notify_all();
    }
};

class ScriptedCapture : public kvos::PcmCapture {
public:
    explicit ScriptedCapture(Script* script) : m_script(script) {}
    bool open(const std::string&, const kvos::PcmFormat&) override {
        {
            // Bounded, so that a microphone that waited here for good fails its test rather than hangs it.
            std::unique_lock<std::mutex> lock(m_script->holdLock);
            if (!m_script->holdEnded.wait_for(lock, std::chrono::seconds(60),
                                              [this] { return !m_script->holdOpen; }))
                return false;
        }
        ++m_script->attempts;
        if (m_script->openFails) return false;
        ++m_script->opens;
        m_xrunsBefore = m_script->xruns;
        return true;
    }
    void close() override {}
    bool isOpen() const override { return true; }
    kvos::PcmFormat format() const override { return {kRate, 1, kPeriod, 4}; }
    std::string lastError() const override { return "no such device"; }
    long long xruns() const override { return m_script->xruns - m_xrunsBefore; }
    long read(int16_t* data, long frames, int timeoutMs) override {
        if (m_script->steps.empty()) {
            m_script->now += timeoutMs;
            return 0;
        }
        const Step step = m_script->steps.front();
        m_script->steps.pop_front();
        m_script->now += step.ms;
        for (long i = 0; i < std::min(frames, step.frames); ++i) data[i] = 1000;
        return step.frames < 0 ? -1 : std::min(frames, step.frames);
    }

private:
    Script* m_script;
    long long m_xrunsBefore = 0;
};

class ScriptedFactory : public kvos::PcmFactory {
public:
    Script script;
    std::unique_ptr<kvos::PcmCapture> createCapture() override {
        return std::make_unique<ScriptedCapture>(&script);
    }
    std::unique_ptr<kvos::PcmPlayback> createPlayback() override { return nullptr; }
};

struct Chunk {
    long long captureMs;
    long long pushedMs;  // the test's clock when it was handed on
    long frames;
    bool silent;
};

// A microphone on the scripted factory that records what it hands on.
struct MicRig {
    ScriptedFactory factory;
    std::vector<Chunk> chunks;
    std::vector<std::string> failures;
    int opened = 0;
    std::unique_ptr<LiveMic> mic;

    explicit MicRig(bool soundOnly) {
        kvos::PcmFactory::setInstance(&factory);
        LiveMic::Handlers handlers;
        handlers.sound = [this](const int16_t* samples, long frames, unsigned, unsigned, long long ms) {
            chunks.push_back({ms, factory.script.now, frames, samples[0] == 0});
        };
        handlers.opened = [this] { ++opened; };
        handlers.failed = [this](const std::string& why) { failures.push_back(why); };
        mic = std::make_unique<LiveMic>(
            soundOnly, std::move(handlers), [this] { return factory.script.now; }, LiveMic::Timing());
    }
    ~MicRig() {
        mic.reset();
        kvos::PcmFactory::setInstance(nullptr);
    }
    // Turns until the test's clock reaches `untilMs`, the waits the microphone asks for passing on it.
    void runUntil(long long untilMs, bool want = true, const std::string& device = "") {
        while (factory.script.now < untilMs) factory.script.now += mic->Turn(want, device);
    }
    // Clocked reads of a period each, for `ms`.
    void speak(long long ms) {
        for (long long at = 0; at < ms; at += kPeriodMs) factory.script.steps.push_back({kPeriod, kPeriodMs});
    }
};

// Why the sound handed on is not one unbroken real-time clock: each chunk follows the last one
// (a jump forward only where noted), and none is stamped before it could be captured nor handed on
// long after it.
QString ClockBroken(const std::vector<Chunk>& chunks, long long lateMostMs) {
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.captureMs > c.pushedMs + LiveMic::Timing().aheadMs)
            return QString("chunk %1 stamped %2 ms, handed on at %3").arg(i).arg(c.captureMs).arg(c.pushedMs);
        if (c.pushedMs - c.captureMs > lateMostMs)
            return QString("chunk %1 stamped %2 ms, handed on at %3 ms, too late")
                .arg(i)
                .arg(c.captureMs)
                .arg(c.pushedMs);
        if (i > 0) {
            const long long expected = chunks[i - 1].captureMs + chunks[i - 1].frames * 1000LL / kRate;
            if (c.captureMs < expected - 1 || c.captureMs > expected + 1)
                return QString("chunk %1 stamped %2 ms after one ending at %3 ms")
                    .arg(i)
                    .arg(c.captureMs)
                    .arg(expected);
        }
    }
    return QString();
}
}  // namespace

class TestLiveMic : public QObject {
    Q_OBJECT
    TempWorkDir m_work;  // the log is written here

private slots:
    void initTestCase() { QVERIFY(LogInit(LOG_DEBUG, 0, nullptr, nullptr)); }

    // Lost right after it opened, the device's read first sticking in its dead server: the stream carries
    // silence in real time while nothing comes, then while the device is away, and the sound that comes
    // back goes on from there on one clock. Nothing arrives late, nothing all at once.
    void lostRightAfterOpening_data() {
        QTest::addColumn<long long>("stuckMs");
        QTest::newRow("the read fails at once") << 0LL;
        QTest::newRow("the read sticks 5 s first") << 5000LL;
    }
    void lostRightAfterOpening() {
        QFETCH(long long, stuckMs);
        const int gone = LogLineCount("is gone"), back = LogLineCount("is back");
        MicRig rig(true);
        rig.speak(350);
        // A read stuck in a dead server returns empty at each of its caller's waits until it is given up.
        for (long long at = 0; at < stuckMs; at += 100) rig.factory.script.steps.push_back({0, 100});
        rig.factory.script.steps.push_back({-1, 0});
        rig.runUntil(2000);
        rig.speak(2000);
        rig.runUntil(12000);
        QCOMPARE(rig.factory.script.opens, 2);
        QCOMPARE(rig.opened, 2);
        QVERIFY(rig.failures.empty());
        QCOMPARE(LogLineCount("is gone") - gone, 1);
        QCOMPARE(LogLineCount("is back") - back, 1);
        // Late by a read's wait and the silence's period at most: never a burst of what is long past.
        const QString broken = ClockBroken(rig.chunks, 500 + 2 * kPeriodMs + 100);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        // Once it went quiet (stuck, and after the sound that came back), the silence goes in real time:
        // only the first half second of each quiet stretch is late.
        long long late = 0;
        for (const Chunk& c : rig.chunks) late += c.pushedMs - c.captureMs > 200 ? 1 : 0;
        QVERIFY2(late <= 2 * 500 / kPeriodMs, qPrintable(QString::number(late)));
        // All the sound read went on, the silence only between.
        long long sound = 0;
        for (const Chunk& c : rig.chunks) sound += c.silent ? 0 : c.frames;
        QCOMPARE(sound, (350 + 2000) / kPeriodMs * kPeriod);
    }

    // A reopen its sound server holds (PipeWire's pulse server until its session manager is back): the
    // stream's silence goes on in real time while it waits, the hold is said once as such, and the sound
    // that comes back goes on from there on the same clock.
    void heldReopenSendsSilence() {
        const int held = LogLineCount("the sound server holds the open of the microphone \"default\"");
        const int back = LogLineCount("by the server)");
        MicRig rig(true);
        rig.speak(300);
        rig.factory.script.steps.push_back({-1, 0});
        rig.runUntil(1000);
        rig.factory.script.hold(true);
        // Each turn waits a little for the open held on its own thread; the test's clock moves on between.
        while (rig.factory.script.now < 15000) {
            rig.mic->Turn(true, "");
            rig.factory.script.now += 250;
        }
        QCOMPARE(rig.factory.script.opens, 1);
        rig.factory.script.hold(false);
        rig.speak(1000);
        rig.runUntil(16500);
        QCOMPARE(rig.factory.script.opens, 2);
        QVERIFY(rig.failures.empty());
        QCOMPARE(LogLineCount("the sound server holds the open of the microphone \"default\"") - held, 1);
        QCOMPARE(LogLineCount("by the server)") - back, 1);
        QCOMPARE(LogLineCount("did not close in time"), 0);
        // Silence all through the hold, handed on as it fell due, and the sound after it on the same clock.
        const QString broken = ClockBroken(rig.chunks, 500 + 250 + 2 * kPeriodMs);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        QVERIFY(rig.chunks.back().captureMs >= 15000);
        QVERIFY(!rig.chunks.back().silent);
    }

    // A device that cannot open is said once, whatever the retries; a publish of sound only fails for it
    // once, one with pictures goes on without it. One that stays lost fails a publish of sound only after
    // a while, once.
    void failuresSaidOnce_data() {
        QTest::addColumn<bool>("soundOnly");
        QTest::addColumn<bool>("opensFirst");
        QTest::addColumn<QString>("failure");
        QTest::newRow("sound only, never opens")
            << true << false << "cannot open the microphone: no such device";
        QTest::newRow("with pictures, never opens") << false << false << "";
        QTest::newRow("sound only, stays lost") << true << true << "the microphone is gone: no such device";
        QTest::newRow("with pictures, stays lost") << false << true << "";
    }
    void failuresSaidOnce() {
        QFETCH(bool, soundOnly);
        QFETCH(bool, opensFirst);
        QFETCH(QString, failure);
        const int cannot = LogLineCount("cannot open the microphone");
        MicRig rig(soundOnly);
        rig.factory.script.openFails = !opensFirst;
        if (opensFirst) {
            rig.speak(100);
            rig.factory.script.steps.push_back({-1, 0});
            rig.runUntil(200);
            rig.factory.script.openFails = true;
        }
        rig.runUntil(10000);
        QVERIFY(rig.failures.empty() || !opensFirst);
        rig.runUntil(40000);
        QCOMPARE(LogLineCount("cannot open the microphone") - cannot, opensFirst ? 0 : 1);
        QCOMPARE(int(rig.failures.size()), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty()) QCOMPARE(QString::fromStdString(rig.failures.front()), failure);
        // Tried every 3 s, no more often.
        QCOMPARE(rig.factory.script.opens, opensFirst ? 1 : 0);
        QCOMPARE(rig.factory.script.attempts, 14);
    }

    // Switched off while lost, the microphone is no longer waited for: no silence, no retries. On again
    // much later, its sound starts at that time, not after a stretch of silence for the time it was off.
    void switchedOffWhileLost() {
        MicRig rig(true);
        rig.speak(100);
        rig.factory.script.steps.push_back({-1, 0});
        rig.runUntil(500);
        rig.factory.script.openFails = true;
        const size_t chunks = rig.chunks.size();
        rig.runUntil(10000, false);
        QCOMPARE(rig.chunks.size(), chunks);
        rig.factory.script.openFails = false;
        rig.speak(100);
        rig.runUntil(10200);
        QCOMPARE(rig.factory.script.opens, 2);
        QVERIFY(rig.chunks.size() > chunks);
        QVERIFY2(rig.chunks[chunks].captureMs >= 10000 - kPeriodMs,
                 qPrintable(QString::number(rig.chunks[chunks].captureMs)));
        QVERIFY(!rig.chunks[chunks].silent);
    }

    // Overruns (sound lost before it was sent, no error) are said with their count at most once a minute,
    // each device opened counted from its open, and in all at the end. Those found as the device goes are
    // its server going, said as the loss, not as overruns.
    void overrunsSaidAtMostOnceAMinute() {
        const QString line(
            "live sdk: sound lost before it was sent: the microphone \"default\" overran %1 times "
            "(said at most once a minute)");
        const int said = LogLineCount("overran");
        {
            MicRig rig(false);
            rig.speak(500);
            rig.runUntil(100);
            rig.factory.script.xruns = 3;
            rig.runUntil(200);
            QCOMPARE(LogLineCount(line.arg(3)), 1);
            // The server goes: the device's next read finds its buffer unread, and the device gone.
            rig.factory.script.xruns = 5;
            rig.factory.script.steps = {{-1, 0}};
            rig.speak(62000);
            rig.runUntil(30000);
            QCOMPARE(rig.factory.script.opens, 2);
            rig.factory.script.xruns = 9;
            rig.runUntil(61000);
            QCOMPARE(LogLineCount("overran") - said, 1);
            // The next after a minute says all since the line before, but the two the loss came with.
            rig.factory.script.xruns = 10;
            rig.runUntil(61500);
            QCOMPARE(LogLineCount(line.arg(5)), 1);
        }
        QCOMPARE(LogLineCount("the microphone overran 8 times in all"), 1);
        QCOMPARE(LogLineCount("overran") - said, 3);
    }

    // A device that hands out its sound at once (a file without a clock) is held back to real time.
    void unclockedDeviceHeldToRealTime() {
        MicRig rig(true);
        for (int i = 0; i < 200; ++i) rig.factory.script.steps.push_back({kPeriod, 0});
        rig.runUntil(1000);
        const QString broken = ClockBroken(rig.chunks, 100);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        QVERIFY2(rig.chunks.size() >= 1000 / kPeriodMs - 5 && rig.chunks.size() <= 1000 / kPeriodMs + 5,
                 qPrintable(QString::number(rig.chunks.size())));
    }
};

QTEST_GUILESS_MAIN(TestLiveMic)
#include "test_livemic.moc"
