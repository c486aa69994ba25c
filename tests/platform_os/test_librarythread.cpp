// One call at a time on a library's thread: a call asked for while another is in flight is refused, never
// dropped on the way with the first one's end reported for it.
#include <QTest>

#include <atomic>
#include <future>

#include "librarythread.h"

class TestLibraryThread : public QObject {
    Q_OBJECT
private slots:
    // Once the first call is done, wait() says so, the refused call never ran, and the next is taken.
    void secondCallInFlightIsRefused() {
        kvos::LibraryThread thread("test device", "refusal");
        std::promise<void> release, started;
        std::shared_future<void> go = release.get_future().share();
        std::atomic<int> ran{0};
        QVERIFY(thread.post(
            [&, go] {
                started.set_value();
                go.wait();
                ran += 1;
            },
            10000));
        started.get_future().wait();
        QVERIFY(!thread.post([&] { ran += 10; }, 10000));
        QVERIFY(!thread.wait(50));
        release.set_value();
        QVERIFY(thread.wait(10000));
        QCOMPARE(ran.load(), 1);
        QVERIFY(thread.call([&] { ran += 100; }, 10000));
        QCOMPARE(ran.load(), 101);
    }

    // A thread told to end takes no more calls.
    void finishedThreadRefuses() {
        kvos::LibraryThread thread("test device", "finished");
        std::atomic<int> ran{0};
        QVERIFY(thread.call([&] { ++ran; }, 10000));
        QVERIFY(thread.finish(nullptr, 10000));
        QVERIFY(!thread.post([&] { ++ran; }, 10000));
        QCOMPARE(ran.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLibraryThread)
#include "test_librarythread.moc"
