#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "captureclock.h"
#include "czegosdkinterface.h"
#include "fakescreengrabber.h"
#include "vediocapturethread.h"

using Timing = VedioCaptureThread::CaptureTiming;

namespace {
// Virtual milliseconds. Time stands still until every live worker sleeps; then it jumps to the earliest
// wake, but never past the limit the test has set. A sleep lasts at least one millisecond, as a real one.
class VirtualClock : public CaptureClock {
public:
    explicit VirtualClock(std::function<int()> liveThreads)
        : m_live(std::move(liveThreads)), m_driver([this] { drive(); }) {}
    ~VirtualClock() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_free = true;
        }
        m_wake.notify_all();
        m_driver.join();
    }

    unsigned int tickCount() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    void sleepMs(unsigned int ms) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_free) return;
        const unsigned int wake = m_now + std::max(ms, 1u);
        m_wakes.insert(wake);
        m_wake.notify_all();
        m_wake.wait(lock, [&] { return m_free || m_now >= wake; });
        if (m_now < wake) m_wakes.erase(m_wakes.find(wake));
    }

    // Lets time run up to `limit` (absolute).
    void runUntil(unsigned int limit) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_limit = limit;
        m_wake.notify_all();
    }
    // The earliest wake-up asked for, or now when nobody sleeps.
    unsigned int nextWake() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_wakes.empty() ? m_now : *m_wakes.begin();
    }
    // Every live worker sleeps and none wakes before the limit.
    bool settled() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_wakes.size()) >= m_live() && (m_wakes.empty() || *m_wakes.begin() > m_limit);
    }
    // From now on sleeps return at once (so workers can be stopped and destroyed).
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = true;
        m_wake.notify_all();
    }

private:
    void drive() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_free && !m_wakes.empty() && *m_wakes.begin() <= m_limit &&
                int(m_wakes.size()) >= m_live()) {
                m_now = *m_wakes.begin();
                while (!m_wakes.empty() && *m_wakes.begin() <= m_now) m_wakes.erase(m_wakes.begin());
                m_wake.notify_all();
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    std::function<int()> m_live;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    unsigned int m_now = 100000;
    unsigned int m_limit = 100000;
    std::multiset<unsigned int> m_wakes;
    bool m_free = false;
    bool m_quit = false;
    std::thread m_driver;
};

struct Grab {
    QRect area;
    unsigned int start = 0;
    unsigned int end = 0;
    std::thread::id thread;
};

// Grabs like the fake screen but takes `captureMs` of the clock's time, and records every grab.
class SlowGrabber : public kvos::FakeScreenGrabber {
public:
    SlowGrabber(CaptureClock* clock, unsigned int captureMs, std::mutex* lock, std::vector<Grab>* grabs)
        : m_clock(clock), m_captureMs(captureMs), m_lock(lock), m_grabs(grabs) {}
    bool grabScreen(const QRect& area, kvos::ScreenFrame* frame) override {
        Grab grab{area, m_clock->tickCount(), 0, std::this_thread::get_id()};
        size_t at;
        {
            std::lock_guard<std::mutex> lock(*m_lock);
            at = m_grabs->size();
            m_grabs->push_back(grab);
        }
        if (m_captureMs) m_clock->sleepMs(m_captureMs);
        const bool ok = FakeScreenGrabber::grabScreen(area, frame);
        std::lock_guard<std::mutex> lock(*m_lock);
        (*m_grabs)[at].end = m_clock->tickCount();
        return ok;
    }

private:
    CaptureClock* m_clock;
    unsigned int m_captureMs;
    std::mutex* m_lock;
    std::vector<Grab>* m_grabs;
};

void SetPublishing(bool on) {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    sdk->SetExternalCaptureActive(on);
    if (on)
        sdk->OnPublishStateUpdate("u", "1", 0, "release-1", ZEGO::AV::ZegoStreamInfo{});
    else
        sdk->StopPublish(0);
}

CaptureSettings Settings(int state, const QRect& area) {
    CaptureSettings settings;
    settings.state = state;
    settings.x = area.x();
    settings.y = area.y();
    settings.width = area.width();
    settings.height = area.height();
    settings.mode = 1;
    return settings;
}
}  // namespace

class TestCaptureWorkers : public QObject {
    Q_OBJECT

    // Four workers as the share controller keeps them, on a virtual clock, grabbing through SlowGrabber.
    struct Share {
        std::vector<CaptureSlot> slotList{4};
        std::map<unsigned int, int> inFlight;
        QMutex sharedLock;
        std::vector<std::unique_ptr<VedioCaptureThread>> workers;
        VirtualClock clock{[this] {
            int live = 0;
            for (const auto& worker : workers) live += worker->isRunning();
            return live;
        }};
        std::mutex grabLock;
        std::vector<Grab> grabs;

        explicit Share(unsigned int captureMs) {
            kvos::ScreenGrabber::setFactory([this, captureMs] {
                return std::make_unique<SlowGrabber>(&clock, captureMs, &grabLock, &grabs);
            });
            for (int i = 0; i < 4; ++i) {
                workers.push_back(std::make_unique<VedioCaptureThread>(i, slotList, inFlight, sharedLock));
                workers.back()->setClock(&clock);
            }
        }
        ~Share() {
            clock.release();
            for (auto& worker : workers) worker->requestStop();
            workers.clear();
            kvos::ScreenGrabber::setFactory(nullptr);
        }
        // A worker holds its own lock while it captures and while it waits for its turn, so settings wait
        // for it: they are applied on a thread of their own while time moves on one wake-up at a time, with a
        // moment at each for the settings to get in.
        void apply(const CaptureSettings& settings, int only = -1) {
            std::atomic<bool> done{false};
            std::thread applier([&] {
                for (size_t i = 0; i < workers.size(); ++i)
                    if (only < 0 || size_t(only) == i) workers[i]->applySettings(&settings);
                done = true;
            });
            while (!done) {
                waitSettled();
                for (int i = 0; i < 20 && !done; ++i) QThread::usleep(100);
                if (!done) clock.runUntil(clock.nextWake());
            }
            applier.join();
        }
        void start() {
            for (auto& worker : workers) worker->start();
        }
        // Lets `ms` of virtual time pass and waits until the workers have caught up with it.
        bool run(unsigned int ms) {
            clock.runUntil(clock.tickCount() + ms);
            return waitSettled();
        }
        bool waitSettled() {
            QElapsedTimer timer;
            timer.start();
            while (!clock.settled()) {
                if (timer.elapsed() > 30000) return false;
                QThread::msleep(1);
            }
            return true;
        }
        std::vector<Grab> taken() {
            std::lock_guard<std::mutex> lock(grabLock);
            return grabs;
        }
        size_t count() { return taken().size(); }
        int inProgress() {
            int n = 0;
            for (const Grab& grab : taken()) n += grab.end == 0;
            return n;
        }
    };

private slots:
    void init() { SetPublishing(true); }

    void captureTiming_data() {
        QTest::addColumn<QList<unsigned int>>("agoList");  // start ticks in flight, as ms before now
        QTest::addColumn<bool>("startNow");
        QTest::addColumn<unsigned int>("sleepMs");
        QTest::newRow("nothing in flight") << QList<unsigned int>{} << true << 0u;
        QTest::newRow("started 10 ms ago") << QList<unsigned int>{10} << false << 46u;
        QTest::newRow("started 56 ms ago") << QList<unsigned int>{56} << false << 0u;
        QTest::newRow("started 57 ms ago") << QList<unsigned int>{57} << true << 0u;
        QTest::newRow("started 58 ms ago") << QList<unsigned int>{58} << true << 0u;
        QTest::newRow("started 61 ms ago") << QList<unsigned int>{61} << true << 0u;
        QTest::newRow("started 70 ms ago") << QList<unsigned int>{70} << false << 47u;
        QTest::newRow("started 118 ms ago") << QList<unsigned int>{118} << true << 0u;
        QTest::newRow("the most recent counts") << QList<unsigned int>{100, 20} << false << 36u;
    }

    // A start whose capture has ended still paces the next one: fast captures are not run back to back.
    void captureTimingAfterAFinishedCapture_data() {
        QTest::addColumn<unsigned int>("ago");
        QTest::addColumn<bool>("startNow");
        QTest::addColumn<unsigned int>("sleepMs");
        QTest::newRow("ended, started 2 ms ago") << 2u << false << 54u;
        QTest::newRow("ended, started 56 ms ago") << 56u << false << 0u;
        QTest::newRow("ended, started 57 ms ago") << 57u << true << 0u;
        QTest::newRow("ended, started 500 ms ago") << 500u << true << 0u;
    }
    void captureTimingAfterAFinishedCapture() {
        QFETCH(unsigned int, ago);
        QFETCH(bool, startNow);
        QFETCH(unsigned int, sleepMs);
        const unsigned int now = 50000;
        const std::map<unsigned int, int> inFlight{{now - ago, VedioCaptureThread::kFinished}};
        const Timing timing = VedioCaptureThread::captureTiming(inFlight, now);
        QCOMPARE(timing.startNow, startNow);
        if (!startNow) QCOMPARE(timing.sleepMs, sleepMs);
    }
    void captureTiming() {
        QFETCH(QList<unsigned int>, agoList);
        QFETCH(bool, startNow);
        QFETCH(unsigned int, sleepMs);
        const unsigned int now = 50000;
        std::map<unsigned int, int> inFlight;
        for (unsigned int ago : agoList) inFlight.emplace(now - ago, int(inFlight.size()));
        const Timing timing = VedioCaptureThread::captureTiming(inFlight, now);
        QCOMPARE(timing.startNow, startNow);
        if (!startNow) QCOMPARE(timing.sleepMs, sleepMs);
    }

    // Starts on both sides of the tick count's wrap: the newest start counts, not the largest key.
    void captureTimingAcrossTheWrap() {
        const std::map<unsigned int, int> inFlight{{0xfffffff0u, 0}, {2u, 1}};
        const Timing timing = VedioCaptureThread::captureTiming(inFlight, 5u);
        QVERIFY(!timing.startNow);
        QCOMPARE(timing.sleepMs, 53u);
    }

    void slotsAgree() {
        const CaptureSlot own{10, 20, 640, 480};
        const CaptureSlot old{10, 20, 320, 240};
        const CaptureSlot none{};
        const CaptureSlot noHeight{5, 5, 640, 0};
        QVERIFY(VedioCaptureThread::slotsAgree({own, own, own, own}, own));
        QVERIFY(VedioCaptureThread::slotsAgree({own, none, none, none}, own));
        QVERIFY(VedioCaptureThread::slotsAgree({noHeight, own, none, own}, own));
        QVERIFY(!VedioCaptureThread::slotsAgree({own, own, old, own}, own));
        QVERIFY(!VedioCaptureThread::slotsAgree({own, own, own, CaptureSlot{11, 20, 640, 480}}, own));
    }

    // Captures slower than the cycle overlap on four workers, starts spaced 57 to 61 ms apart.
    void slowCapturesOverlapOnTheCycle() {
        Share share(150);
        share.apply(Settings(CaptureSettings::Capture, QRect(0, 0, 64, 48)));
        share.start();
        QVERIFY(share.run(3000));
        const std::vector<Grab> grabs = share.taken();

        QVERIFY2(grabs.size() >= 49 && grabs.size() <= 54, qPrintable(QString::number(grabs.size())));
        std::set<std::thread::id> threads;
        int mostInFlight = 0;
        for (size_t i = 0; i < grabs.size(); ++i) {
            threads.insert(grabs[i].thread);
            if (i > 0) {
                const unsigned int gap = grabs[i].start - grabs[i - 1].start;
                QVERIFY2(gap >= 57 && gap <= 61,
                         qPrintable(QString("gap %1 before grab %2").arg(gap).arg(i)));
            }
            int inFlight = 0;
            for (const Grab& other : grabs)
                inFlight += other.start <= grabs[i].start && other.end > grabs[i].start;
            mostInFlight = std::max(mostInFlight, inFlight);
        }
        QCOMPARE(int(threads.size()), 4);
        QCOMPARE(mostInFlight, 3);
    }

    void idleUnlessPublishingAndCapturing() {
        Share share(0);
        SetPublishing(false);
        share.apply(Settings(CaptureSettings::Capture, QRect(0, 0, 64, 48)));
        share.start();
        QVERIFY(share.run(500));
        QCOMPARE(share.count(), size_t(0));

        // Waiting (the shared window is minimised): still nothing.
        share.apply(Settings(CaptureSettings::Waiting, QRect(0, 0, 64, 48)));
        SetPublishing(true);
        QVERIFY(share.run(500));
        QCOMPARE(share.count(), size_t(0));

        // The first capture starts at once; fast captures after it keep the cycle instead of running back to back.
        share.apply(Settings(CaptureSettings::Capture, QRect(0, 0, 64, 48)));
        QVERIFY(share.run(610));
        const std::vector<Grab> grabs = share.taken();
        QVERIFY(grabs.size() >= 8 && grabs.size() <= 12);
        for (size_t i = 1; i < grabs.size(); ++i) QVERIFY(grabs[i].start - grabs[i - 1].start >= 57);

        // Stop ends every worker.
        share.apply(Settings(CaptureSettings::Stop, QRect(0, 0, 64, 48)));
        share.clock.runUntil(share.clock.tickCount() + 1000);
        for (auto& worker : share.workers) QVERIFY(worker->wait(20000));
    }

    // No worker grabs a new rectangle before all four have it, and none grabs the old one after.
    void newRectangleTakenUpTogether() {
        Share share(80);
        const QRect first(0, 0, 64, 48), second(8, 8, 128, 96);
        share.apply(Settings(CaptureSettings::Capture, first));
        share.start();
        QVERIFY(share.run(500));
        QVERIFY(share.count() >= 8);

        for (int i = 0; i < 3; ++i) {
            share.apply(Settings(CaptureSettings::Capture, second), i);
            QVERIFY(share.run(300));
            for (const Grab& grab : share.taken()) QCOMPARE(grab.area, first);
        }
        const size_t before = share.count();
        share.apply(Settings(CaptureSettings::Capture, second), 3);
        QVERIFY(share.run(600));
        const std::vector<Grab> grabs = share.taken();
        QVERIFY(grabs.size() >= before + 8);
        auto firstNew =
            std::find_if(grabs.begin(), grabs.end(), [&](const Grab& g) { return g.area == second; });
        QVERIFY(firstNew != grabs.end());
        for (auto it = firstNew; it != grabs.end(); ++it) QCOMPARE(it->area, second);
    }

    // Stopping while all four capture ends each worker after its capture; the next share captures again.
    void stopLetsCapturesFinish() {
        Share share(400);
        share.apply(Settings(CaptureSettings::Capture, QRect(0, 0, 64, 48)));
        share.start();
        QVERIFY(share.run(300));
        QCOMPARE(share.inProgress(), 4);
        const size_t started = share.count();

        for (auto& worker : share.workers) worker->requestStop();
        share.clock.runUntil(share.clock.tickCount() + 100000);
        for (auto& worker : share.workers) QVERIFY(worker->wait(20000));
        QCOMPARE(share.inProgress(), 0);
        QCOMPARE(share.count(), started);

        share.start();
        QVERIFY(share.run(500));
        QVERIFY(share.count() > started);
    }
};

QTEST_GUILESS_MAIN(TestCaptureWorkers)
#include "test_captureworkers.moc"
