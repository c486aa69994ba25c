// The tone check the road suites listen with: sound that skips frames, now and then or after nearly every
// frame, still holds the tone; silence or another tone does not.
#include <QTest>

#include <cmath>

#include "goertzel.h"

namespace {
const int kRate = 44100;

// Two seconds of stereo sound, built a frame of 1024 at a time as a live player writes it: frames in
// after every `skipEvery`-th frame played, `skipped` frames are left out of the sine (the next comes earlier
// in its phase), frames from `silentFrom` on for `silentFrames` are zeros, and the rest carry `hz`.
std::vector<int16_t> Sound(double hz, int skipEvery, int skipped, int silentFrom, int silentFrames) {
    std::vector<int16_t> sound;
    long long source = 0;
    for (int frame = 0; sound.size() < size_t(2 * kRate) * 2; ++frame) {
        if (skipEvery && frame % skipEvery == skipEvery - 1) source += 1024LL * (1 + frame % skipped);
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
    void toneInPieces_data() {
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("skipEvery");
        QTest::addColumn<int>("skipped");  // up to that many frames left out each time
        QTest::addColumn<int>("silentFrames");
        QTest::addColumn<bool>("heard");
        QTest::newRow("steady") << 1000.0 << 0 << 1 << 0 << true;
        QTest::newRow("a frame left out in five") << 1000.0 << 5 << 1 << 0 << true;
        QTest::newRow("up to four left out after each") << 1000.0 << 1 << 4 << 0 << true;
        QTest::newRow("silence") << 1000.0 << 0 << 1 << 1000 << false;
        QTest::newRow("another tone") << 600.0 << 0 << 1 << 0 << false;
        QTest::newRow("another tone, skipping") << 600.0 << 5 << 1 << 0 << false;
    }
    void toneInPieces() {
        QFETCH(double, hz);
        QFETCH(int, skipEvery);
        QFETCH(int, skipped);
        QFETCH(int, silentFrames);
        QFETCH(bool, heard);
        const std::vector<int16_t> sound = Sound(hz, skipEvery, skipped, 0, silentFrames);
        for (unsigned channel = 0; channel < 2; ++channel)
            QCOMPARE(goertzel::HasToneInPieces(sound, 2, channel, kRate, 1000), heard);
        // One measure over the whole span takes the skipped frames' phase steps for a missing tone.
        if (skipEvery && hz == 1000.0) QVERIFY(!goertzel::HasTone(sound, 2, 0, kRate, 1000));
    }
};

QTEST_GUILESS_MAIN(TestGoertzel)
#include "test_goertzel.moc"
