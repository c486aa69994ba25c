// The tone check the road suites listen with: sound that skips a frame now and then still holds the tone;
// silence or another tone in a tenth of it does not.
#include <QtTest>

#include <cmath>

#include "goertzel.h"

namespace {
const int kRate = 44100;
const size_t kBlock = kRate / 50;

// Two seconds of stereo sound, built a frame of 1024 at a time as a live player writes it: frames in
// `skipped` are left out of the sine (later ones come earlier in its phase), frames in `silent` are zeros,
// and the rest carry `hz`.
std::vector<int16_t> Sound(double hz, int skipEvery, int silentFrom, int silentFrames) {
    std::vector<int16_t> sound;
    long long source = 0;
    for (int frame = 0; sound.size() < size_t(2 * kRate) * 2; ++frame) {
        if (skipEvery && frame % skipEvery == skipEvery - 1) source += 1024;
        const bool silent = frame >= silentFrom && frame < silentFrom + silentFrames;
        for (int i = 0; i < 1024; ++i, ++source) {
            const int16_t v =
                silent ? 0 : int16_t(std::lround(8192 * std::sin(2 * M_PI * hz * source / kRate)));
            sound.push_back(v);
            sound.push_back(v);
        }
    }
    sound.resize(size_t(2 * kRate) * 2);
    return sound;
}
}  // namespace

class TestGoertzel : public QObject {
    Q_OBJECT
private slots:
    void toneInBlocks_data() {
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("skipEvery");
        QTest::addColumn<int>("silentFrames");
        QTest::addColumn<bool>("heard");
        QTest::newRow("steady") << 1000.0 << 0 << 0 << true;
        QTest::newRow("a frame left out in five") << 1000.0 << 5 << 0 << true;
        QTest::newRow("300 ms silent") << 1000.0 << 0 << 13 << false;
        QTest::newRow("another tone") << 600.0 << 0 << 0 << false;
    }
    void toneInBlocks() {
        QFETCH(double, hz);
        QFETCH(int, skipEvery);
        QFETCH(int, silentFrames);
        QFETCH(bool, heard);
        const std::vector<int16_t> sound = Sound(hz, skipEvery, 30, silentFrames);
        for (unsigned channel = 0; channel < 2; ++channel) {
            size_t blocks = 0;
            const size_t withTone = goertzel::BlocksWithTone(sound, 2, channel, kRate, 1000, kBlock, &blocks);
            QCOMPARE(blocks, size_t(2 * kRate) / kBlock);
            QVERIFY2((withTone * 10 >= blocks * 9) == heard,
                     qPrintable(QString("%1 of %2").arg(withTone).arg(blocks)));
        }
        // One measure over the whole span takes the skipped frames' phase steps for a missing tone.
        if (skipEvery) QVERIFY(!goertzel::HasTone(sound, 2, 0, kRate, 1000));
    }
};

QTEST_GUILESS_MAIN(TestGoertzel)
#include "test_goertzel.moc"
