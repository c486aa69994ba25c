// The live sound's small rules on the test's own clock: when late sound makes its clock take the stream's
// time again, and how often what keeps happening is said.
#include <QTest>

#include <vector>

#include "livelatesound.h"
#include "livesaylimit.h"

namespace {
// Frames 23 ms apart, each `late` seconds late from `fromMs` on for `forMs`, on time otherwise; the times
// at which the clock is to start again.
std::vector<long long> Retakes(double lead, long long fromMs, long long forMs, double late,
                               long long untilMs = 3000) {
    LiveLateSound lateness;
    std::vector<long long> at;
    for (long long now = 0; now < untilMs; now += 23) {
        const bool isLate = now >= fromMs && now < fromMs + forMs;
        if (lateness.Retake(isLate ? late : 0.01, lead, now)) at.push_back(now);
    }
    return at;
}
}  // namespace

class TestLiveSoundRules : public QObject {
    Q_OBJECT

private slots:
    // Lateness that lasts longer than the lead and a slack starts the clock again within a second, and
    // again if it goes on; a moment's lateness (a burst of packets) and mere delay do not.
    void lateSoundRetakesTheStreamsTime_data() {
        QTest::addColumn<double>("lead");
        QTest::addColumn<long long>("forMs");
        QTest::addColumn<double>("late");
        QTest::addColumn<int>("retakes");
        QTest::newRow("late for good") << 0.15 << 3000LL << 5.0 << 4;
        QTest::newRow("late for 0.3 s") << 0.15 << 300LL << 5.0 << 0;
        QTest::newRow("late by less than the lead and slack") << 0.15 << 3000LL << 0.35 << 0;
        QTest::newRow("a long period's lead") << 0.3 << 3000LL << 5.0 << 3;
    }
    void lateSoundRetakesTheStreamsTime() {
        QFETCH(double, lead);
        QFETCH(long long, forMs);
        QFETCH(double, late);
        QFETCH(int, retakes);
        const std::vector<long long> got = Retakes(lead, 1000, forMs, late, 1000 + 2000);
        QCOMPARE(int(got.size()), retakes);
        if (got.empty()) return;
        const long long firstMs = got.front() - 1000;
        QVERIFY2(firstMs > (lead + LiveLateSound::kSlackSeconds) * 1000 && firstMs <= 1000,
                 qPrintable(QString::number(firstMs)));
    }

    // Said the first time, then once a minute at most, each line with the count since the last one; the
    // total stays whole.
    void saidOnceAMinute() {
        LiveSayLimit limit;
        std::vector<long long> said;
        for (long long now = 0; now <= 150000; now += 1000)
            if (limit.Count(now, 2)) said.push_back(limit.Said());
        QCOMPARE(said, (std::vector<long long>{2, 120, 120}));
        QCOMPARE(limit.Total(), 151LL * 2);
    }
};

QTEST_GUILESS_MAIN(TestLiveSoundRules)
#include "test_livesoundrules.moc"
