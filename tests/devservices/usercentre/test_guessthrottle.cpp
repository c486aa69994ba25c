#include <QTest>

#include "guessthrottle.h"

namespace {
// The i-th address of 127/8, each in a /24 of its own.
QHostAddress SpreadV4(quint32 i) { return QHostAddress((127u << 24) | ((i & 0xffffu) << 8) | 1u); }

// The i-th address of one /64.
QHostAddress InOneV6Network(quint32 i) {
    Q_IPV6ADDR a = QHostAddress("2001:db8:0:7::").toIPv6Address();
    for (int b = 0; b < 4; ++b) a.c[12 + b] = quint8(i >> (8 * (3 - b)));
    a.c[8] = quint8(i * 37);  // the host half varies throughout
    return QHostAddress(a);
}
}  // namespace

class TestGuessThrottle : public QObject {
    Q_OBJECT
private slots:
    void networks_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("IPv4 /24") << "10.1.2.3"
                                  << "10.1.2.200" << true;
        QTest::newRow("next /24") << "10.1.2.3"
                                  << "10.1.3.3" << false;
        QTest::newRow("IPv4-mapped") << "::ffff:10.1.2.3"
                                     << "10.1.2.9" << true;
        QTest::newRow("IPv6 /64") << "2001:db8::1"
                                  << "2001:db8::ffff:1:2:3" << true;
        QTest::newRow("next /64") << "2001:db8::1"
                                  << "2001:db8:0:1::1" << false;
        QTest::newRow("v4 beside v6") << "0.0.0.1"
                                      << "::1" << false;
    }
    void networks() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(GuessThrottle::network(QHostAddress(a)) == GuessThrottle::network(QHostAddress(b)), same);
    }

    // Spreading the guesses at one account over addresses gains nothing: past the free guesses every
    // further one waits, from whichever address it comes.
    void accountIsBoundWhateverTheAddress_data() {
        QTest::addColumn<bool>("ipv6");
        QTest::newRow("200 IPv4 networks") << false;
        QTest::newRow("one IPv6 /64") << true;
    }
    void accountIsBoundWhateverTheAddress() {
        QFETCH(bool, ipv6);
        GuessThrottle throttle;
        const qint64 now = 1000000;
        int atOnce = 0;
        for (quint32 i = 0; i < 200; ++i) {
            const QHostAddress from = ipv6 ? InOneV6Network(i) : SpreadV4(i);
            const GuessThrottle::Verdict v = throttle.judge({"ann", from, 0}, false, now);
            if (v.read && v.judgedAt == now) ++atOnce;
        }
        // The free guesses and the one that starts the wait.
        QCOMPARE(atOnce, GuessThrottle::kAccountLimits.freeGuesses + 1);
    }

    // Guessing at many accounts from one network is bound too, by the network's lane.
    void networkIsBoundAcrossAccounts_data() { accountIsBoundWhateverTheAddress_data(); }
    void networkIsBoundAcrossAccounts() {
        QFETCH(bool, ipv6);
        GuessThrottle throttle;
        const qint64 now = 1000000;
        int atOnce = 0;
        for (quint32 i = 0; i < 200; ++i) {
            const QHostAddress from = ipv6 ? InOneV6Network(i) : QHostAddress("192.0.2.7");
            const GuessThrottle::Verdict v =
                throttle.judge({"user" + QByteArray::number(i), from, 0}, false, now);
            if (v.read && v.judgedAt == now) ++atOnce;
        }
        QCOMPARE(atOnce, GuessThrottle::kNetworkLimits.freeGuesses + 1);
        // Another network guessing at yet another account is not held up.
        QCOMPARE(throttle.judge({"zed", QHostAddress("198.51.100.1"), 0}, false, now).judgedAt, now);
    }

    // A proven device is judged on its own lane: the account's and the network's waits do not hold it,
    // and its own wrong passwords wait like any.
    void provenDeviceHasItsOwnLane() {
        GuessThrottle throttle;
        const QHostAddress shared("192.0.2.7");
        qint64 now = 1000000;
        for (int i = 0; i < 40; ++i) throttle.judge({"ann", shared, 0}, false, now);
        QVERIFY(throttle.judge({"ann", shared, 0}, true, now).judgedAt > now);
        const GuessThrottle::Verdict owner = throttle.judge({"ann", shared, 42, true}, true, now);
        QVERIFY(owner.read);
        QCOMPARE(owner.judgedAt, now);
        for (int i = 0; i < GuessThrottle::kAccountLimits.freeGuesses; ++i)
            QCOMPARE(throttle.judge({"ann", shared, 42, true}, false, now).judgedAt, now);
        QCOMPARE(throttle.judge({"ann", shared, 42, true}, false, now).judgedAt, now);
        QCOMPARE(throttle.judge({"ann", shared, 42, true}, false, now).judgedAt,
                 now + GuessThrottle::kAccountLimits.firstWaitMs);
    }

    // Wrong guesses drain away with time, one per drain period.
    void guessesDrainAway() {
        GuessThrottle throttle;
        const GuessThrottle::Limits& limits = GuessThrottle::kAccountLimits;
        const QHostAddress from("192.0.2.8");
        qint64 now = 1000000;
        for (int i = 0; i < limits.freeGuesses; ++i) throttle.judge({"bob", from, 0}, false, now);
        now += limits.drainMs;  // one drained: one more wrong guess is free
        QCOMPARE(throttle.judge({"bob", from, 0}, false, now).nextAt, now);
        QVERIFY(throttle.judge({"bob", from, 0}, false, now).nextAt > now);
    }

    // A locked account keeps its count through more made-up names than any table holds, sent from one
    // address (answered unread once its network waits) or spread over networks; a made-up name's count
    // stays too.
    void floodLeavesACountInPlace_data() {
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("spread");
        QTest::newRow("account, flood from one address") << true << false;
        QTest::newRow("account, flood from many networks") << true << true;
        QTest::newRow("made-up name, flood from many networks") << false << true;
    }
    void floodLeavesACountInPlace() {
        QFETCH(bool, known);
        QFETCH(bool, spread);
        GuessThrottle throttle;
        const QHostAddress victimFrom("192.0.2.9");
        const qint64 now = 1000000;
        for (int i = 0; i < 10; ++i) throttle.judge({"victim", victimFrom, 0, known}, false, now);
        for (quint32 i = 0; i < 70000; ++i)
            throttle.judge({"u" + QByteArray::number(i), spread ? SpreadV4(i) : QHostAddress("198.51.100.1")},
                           false, now);
        QVERIFY(throttle.judge({"victim", QHostAddress("203.0.113.1"), 0, known}, true, now).judgedAt > now);
        QVERIFY(throttle.networksHeld() <= GuessThrottle::kNetworkCapacity);
    }

    // A check answered unread makes no entry: checks from new networks at an account that waits past
    // what is held leave the tables as they were.
    void unreadChecksMakeNothing() {
        GuessThrottle throttle;
        const qint64 now = 1000000;
        for (int i = 0; i < 20; ++i) throttle.judge({"ann", QHostAddress("192.0.2.9"), 0, true}, false, now);
        const int networks = throttle.networksHeld();
        for (quint32 i = 0; i < 1000; ++i)
            QVERIFY(!throttle.judge({"ann", SpreadV4(i), 0, true}, false, now).read);
        QCOMPARE(throttle.networksHeld(), networks);
        QCOMPARE(throttle.accountsHeld(), 1);
    }

    // Proofs a member mints with its own sign-ins are its own account's devices: however many it shows,
    // another account's device keeps its count.
    void mintedDevicesFlushNoOtherAccount() {
        GuessThrottle throttle;
        const QHostAddress from("192.0.2.10");
        const qint64 now = 1000000;
        for (int i = 0; i < 8; ++i) throttle.judge({"ann", from, 42, true}, false, now);
        for (quint64 device = 1; device <= 20000; ++device)
            throttle.judge({"mallory", from, device, true}, true, now);
        QVERIFY(throttle.judge({"ann", from, 42, true}, true, now).judgedAt > now);
    }

    // Held checks are capped per address and in all; the rest are answered at once, unread, until held
    // ones are answered.
    void heldChecksAreCapped() {
        GuessThrottle throttle;
        const qint64 now = 1000000;
        auto isHeld = [&](const GuessThrottle::Verdict& v) { return v.read && v.judgedAt > now; };
        // One address: a member guessing on its own devices, which no network lane slows.
        const QHostAddress one("192.0.2.11");
        int held = 0;
        for (quint64 device = 1; device <= GuessThrottle::kDevicesPerAccount; ++device)
            for (int i = 0; i < 10; ++i)
                held += isHeld(throttle.judge({"mallory", one, device, true}, false, now));
        QCOMPARE(held, GuessThrottle::kHeldPerAddress);
        // In all: one locked made-up name per address (a few names share a counter).
        held = 0;
        for (quint32 i = 0; i < GuessThrottle::kHeldInAll + 200; ++i) {
            const QByteArray name = "m" + QByteArray::number(i);
            for (int g = 0; g <= GuessThrottle::kAccountLimits.freeGuesses; ++g)
                throttle.judge({name, SpreadV4(i)}, false, now);
            held += isHeld(throttle.judge({name, SpreadV4(i)}, false, now, "id" + QByteArray::number(i)));
        }
        QVERIFY2(held + GuessThrottle::kHeldPerAddress <= GuessThrottle::kHeldInAll,
                 qPrintable(QString::number(held)));
        QCOMPARE(throttle.checksHeld(), GuessThrottle::kHeldInAll);
        QVERIFY(throttle.holding("id0", now));
        // Once answered, they make room again; a held check's id is then free.
        const qint64 later = now + GuessThrottle::kAccountLimits.maxWaitMs;
        QVERIFY(!throttle.holding("id0", later));
        for (int g = 0; g <= GuessThrottle::kAccountLimits.freeGuesses; ++g)
            throttle.judge({"fresh", QHostAddress("203.0.113.5")}, false, later);
        const GuessThrottle::Verdict v = throttle.judge({"fresh", QHostAddress("203.0.113.5")}, false, later);
        QVERIFY(v.read && v.judgedAt > later);
    }
};

QTEST_GUILESS_MAIN(TestGuessThrottle)
#include "test_guessthrottle.moc"
