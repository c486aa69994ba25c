// The local audio engine's rules on fake sound devices and a fake mixer: test volume and gain, the level
// meter, chunk routing, and the operating-system volume of the microphone.
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "audiofunction.h"
#include "audiooutput.h"
#include "audioplay.h"
#include "fakeaudiodeviceenumerator.h"
#include "fakemixer.h"
#include "fakepcm.h"
#include "levelmeter.h"
#include "livecontrol.h"
#include "mediadevice.h"
#include "queuedspy.h"

using kvos::Mixer;

namespace {
// With equal bytes a block's mean is known in advance: it is the magnitude of that one byte.
std::vector<unsigned char> Block(int length, int byteValue) {
    return std::vector<unsigned char>(size_t(length), static_cast<unsigned char>(byteValue));
}
}  // namespace

// The tests share the AudioFunction, AudioOutput and MediaDevice singletons, and Qt Test runs them
// in the order of declaration. A test that changes the device lists, a mixer control or the
// lost-device flag therefore has to put it back for those that follow.
class TestAudioEngine : public QObject {
    Q_OBJECT
    kvos::FakePcmFactory m_pcm;
    kvos::FakeAudioDeviceEnumerator m_devices;
    kvos::FakeMixerFactory m_mixers;

private slots:
    void initTestCase() {
        m_pcm.setPaced(true);
        m_pcm.setCaptureTone(1000, 8000);
        // The instances are set by address, so these members must outlive the engine's use of
        // them; cleanupTestCase() shuts the engine down while they still exist.
        kvos::PcmFactory::setInstance(&m_pcm);
        kvos::MixerFactory::setInstance(&m_mixers);
        kvos::AudioDeviceEnumerator::setInstance(&m_devices);
        m_devices.setCaptureDevices({{"Mic A", "micA"}, {"Mic B", "micB"}});
        m_devices.setPlaybackDevices({{"Speaker", "spk"}});
        // The live layer gets the same device names in the same order, but under ids of its own.
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"in:a", "Mic A"}, {"in:b", "Mic B"}});
        LiveControl::SetDevices(LiveDeviceKind::AudioOutput, {{"out:s", "Speaker"}});
        // "micB" gets no control here, and microphoneWithoutControl() depends on that.
        m_mixers.addControl("micA", Mixer::Capture, 60);
        m_mixers.addControl("spk", Mixer::Playback, 80);
        // MediaDevice is first asked after the fakes are in place, so its list comes from them.
        QCOMPARE(MediaDevice::instance()->micNameList().size(), 2);
    }

    void setVolume_data() {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("stored");
        // Attenuation in hundredths of a decibel: 2000 * log10(volume / 100), cut toward zero.
        // Volume 50 gives -602.06, so -602; volume 99 gives -8.73, so -8 and not -9.
        QTest::addColumn<int>("buffer");
        // Zero has no logarithm, so silence is a fixed floor of -100 dB.
        QTest::newRow("0 silence") << 0 << 0 << -10000;
        QTest::newRow("1") << 1 << 1 << -4000;
        QTest::newRow("10") << 10 << 10 << -2000;
        QTest::newRow("50") << 50 << 50 << -602;
        QTest::newRow("99") << 99 << 99 << -8;
        QTest::newRow("100") << 100 << 100 << 0;
        QTest::newRow("150") << 150 << 100 << 0;
        // A negative volume ends up at 100 just like one that is too high, not at silence.
        QTest::newRow("-5") << -5 << 100 << 0;
    }
    // The test volume is the tests' own gain; the speaker's system volume is left as the desktop has it.
    void setVolume() {
        QFETCH(int, volume);
        QFETCH(int, stored);
        QFETCH(int, buffer);
        AudioOutput* output = AudioOutput::instance();
        AudioFunction* engine = AudioFunction::instance();
        QVERIFY(output->openPlaybackDevice(0));
        // The raw value goes in, so volumeToBuffer() has to bring 150 and -5 into range by itself
        // and cannot count on setSpeakerVolume() having done it.
        QCOMPARE(AudioOutput::volumeToBuffer(volume), buffer);
        QVERIFY(engine->setSpeakerVolume(volume));
        QCOMPARE(output->getVolume(), stored);
        QCOMPARE(engine->getSpeakerVolume(), stored);
        QCOMPARE(output->bufferVolume(), buffer);
        QCOMPARE(m_mixers.volume("spk", Mixer::Playback), 80);
    }

    void gain_data() {
        // The factor on each sample is 10^(hundredthsDb / 2000): -2000 gives 0.1, and -4000 gives
        // 0.01, which turns 32767 into 327.67.
        QTest::addColumn<int>("hundredthsDb");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("expected");
        QTest::newRow("0 dB unchanged") << 0 << 20000 << 20000;
        QTest::newRow("-6.02 dB halves") << -602 << 20000 << 10000;
        QTest::newRow("-20 dB a tenth") << -2000 << -20000 << -2000;
        QTest::newRow("-40 dB") << -4000 << 32767 << 328;
        QTest::newRow("-100 dB silence") << -10000 << 32767 << 0;
        // The lowest 16-bit value has no positive counterpart, so it is worth a row of its own.
        // The factor at -8 is 0.9908, which gives -32467.6.
        QTest::newRow("full negative scale") << -8 << -32768 << -32468;
    }
    void gain() {
        QFETCH(int, hundredthsDb);
        QFETCH(int, sample);
        QFETCH(int, expected);
        // Two equal samples show that the gain reaches the whole buffer and treats each sample
        // alike.
        int16_t samples[2] = {int16_t(sample), int16_t(sample)};
        AudioPlay::applyGain(samples, 2, hundredthsDb);
        // One step of tolerance leaves the rounding open: -602 is not exactly one half and turns
        // 20000 into 10000.7.
        QVERIFY2(std::abs(samples[0] - expected) <= 1, qPrintable(QString::number(samples[0])));
        QCOMPARE(samples[1], samples[0]);
    }

    // Bytes are taken one by one as signed 8-bit values: 0xC4 is -60.
    void meter() {
        const std::vector<unsigned char> sixty = Block(4096, 0xC4);
        const std::vector<unsigned char> forty = Block(4096, 40);
        QCOMPARE(LevelMeter::meanByte(sixty.data(), 4096), 60);
        // 0x80 is -128, and its magnitude does not fit a signed byte, so it has to be taken in a
        // wider type.
        QCOMPARE(LevelMeter::meanByte(Block(4096, 0x80).data(), 4096), 128);

        LevelMeter meter;
        // The third argument scales the mean as a percentage: 60 * 50 / 100 = 30. With the last
        // argument true, the same block gives 0 in the next check.
        QCOMPARE(meter.measure(sixty.data(), 4096, 50, false), 30);
        QCOMPARE(LevelMeter().measure(sixty.data(), 4096, 50, true), 0);

        // The fall depends on what the meter showed before, so a single object has to take all the
        // blocks, unlike the temporary above.
        LevelMeter falling;
        const std::vector<unsigned char> silence = Block(4096, 0);
        QCOMPARE(falling.measure(forty.data(), 4096, 100, false), 40);
        QList<int> reported;
        for (int i = 0; i < 41; ++i) reported << falling.measure(silence.data(), 4096, 100, false);
        QList<int> expected;
        // The first silent block still reports 40, and each one after it reports one less. After 2
        // comes 0 and not 1, so 39 falling values and two zeros make up the 41 blocks.
        for (int v = 40; v >= 2; --v) expected << v;
        expected << 0 << 0;
        QCOMPARE(reported, expected);
    }

    void routing_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("active");
        // The index of the queue, or -1 for none. Channels 1 and 4 share queue 1, and in these
        // rows they get it when they are the active channel themselves.
        QTest::addColumn<int>("queue");
        QTest::newRow("monitor while active") << 1 << 1 << 1;
        QTest::newRow("monitor while the file plays") << 1 << 4 << -1;
        QTest::newRow("file while active") << 4 << 4 << 1;
        QTest::newRow("file with nothing active") << 4 << 0 << -1;
        // Channels 2 and 3 get their queues, 0 and 2, although neither is the active channel in
        // its row.
        QTest::newRow("channel 2") << 2 << 0 << 0;
        QTest::newRow("channel 3") << 3 << 1 << 2;
        QTest::newRow("channel 0") << 0 << 0 << -1;
        // Being active is not enough: channel 5 has no queue to go to.
        QTest::newRow("channel 5") << 5 << 5 << -1;
    }
    void routing() {
        QFETCH(int, channel);
        QFETCH(int, active);
        QFETCH(int, queue);
        QCOMPARE(AudioOutput::routeTarget(channel, active), queue);
    }

    void stagingCutsIntoChunks() {
        AudioPlay play;
        std::vector<unsigned char> bytes(100000, 7);
        // The chunk points into the vector and only its length changes below, so the vector has to
        // hold the longest one, 100000 bytes.
        AudioChunkData chunk{bytes.data(), 1000, 0, 1};
        for (int i = 0; i < 4; ++i) play.accumulate(chunk);
        // Four times 1000 bytes is 4000, still short of a 4096-byte chunk, so everything waits in
        // the staging area.
        QCOMPARE(play.queuedChunks(), 0);
        play.accumulate(chunk);  // 5000 bytes: one chunk, 904 staged
        QCOMPARE(play.queuedChunks(), 1);
        // One byte more than kMaxChunkBytes: the input is refused as a whole, not cut to fit, and
        // the 904 staged bytes stay for the next call.
        chunk.length = 100000;
        play.accumulate(chunk);
        QCOMPARE(play.queuedChunks(), 1);
        chunk.length = AudioPlay::kMaxChunkBytes;
        play.accumulate(chunk);  // 904 + 99999 = 24 chunks and 2599 staged
        QCOMPARE(play.queuedChunks(), 1 + 24);
        // Exactly the missing 1497 bytes: a chunk is queued as soon as it is full, without waiting
        // for a byte beyond it.
        chunk.length = 4096 - 2599;
        play.accumulate(chunk);
        QCOMPARE(play.queuedChunks(), 26);
    }

    void micVolume_data() {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("set");
        QTest::newRow("150") << 150 << 100;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("37") << 37 << 37;
        // As with the speaker, a negative volume becomes 100.
        QTest::newRow("negative") << -1 << 100;
    }
    void micVolume() {
        QFETCH(int, volume);
        QFETCH(int, set);
        AudioFunction* engine = AudioFunction::instance();
        QVERIFY(engine->openCaptureDevice(0));
        QVERIFY(engine->setMicVolume(volume));
        QCOMPARE(m_mixers.volume("micA", Mixer::Capture), set);
        // Reading back through the engine as well shows that it reports the value in effect and
        // not the one asked for.
        QCOMPARE(engine->getMicVolume(), set);
    }

    // A microphone without a volume of its own passes its sound at full scale: the slider changes nothing,
    // succeeds, and another device's control is never used in its place.
    void microphoneWithoutControl() {
        AudioFunction* engine = AudioFunction::instance();
        // The whole list of volumes set so far is kept, not just the current one, so a write to
        // "micA" would show even if it repeated the old value.
        const std::vector<int> before = m_mixers.setVolumes("micA", Mixer::Capture);
        QVERIFY(engine->openCaptureDevice(1));
        QCOMPARE(engine->getMicVolume(), 100);
        QVERIFY(engine->setMicVolume(40));
        QVERIFY(engine->setMicVolume(41));
        QCOMPARE(engine->getMicVolume(), 100);
        QCOMPARE(m_mixers.setVolumes("micA", Mixer::Capture), before);
        // Back to the microphone with a control, so that the tests that follow do not start on the
        // one without.
        QVERIFY(engine->openCaptureDevice(0));
    }

    // The microphone's changes are reported; the speaker's are only stored.
    void systemChangesAreWatched() {
        AudioFunction* engine = AudioFunction::instance();
        QVERIFY(engine->openCaptureDevice(0));
        QVERIFY(AudioOutput::instance()->openPlaybackDevice(0));
        QueuedSpy changes(engine, &AudioFunction::signal_volumeChanged);
        m_mixers.change("micA", Mixer::Capture, 23, true);
        // The signal carries 3 for the microphone, then the volume, then the flag given to
        // change().
        QTRY_VERIFY(changes.contains(QVariantList({3, 23, true})));
        QCOMPARE(engine->getMicVolume(), 23);
        // The speaker changes before the microphone's second change, so a report of it would have
        // had its chance by the time 24 arrives. The wait below leaves room for a late one.
        m_mixers.change("spk", Mixer::Playback, 10, false);
        m_mixers.change("micA", Mixer::Capture, 24, false);
        QTRY_VERIFY(changes.contains(QVariantList({3, 24, false})));
        QTest::qWait(100);
        for (const QList<QVariant>& change : changes) QCOMPARE(change.at(0).toInt(), 3);
    }

    // A missing speaker control is no reason not to play.
    void speakerWithoutControlStillOpens() {
        m_mixers.removeControl("spk", Mixer::Playback);
        QVERIFY(AudioOutput::instance()->openPlaybackDevice(0));
        // The later tests need the control again.
        m_mixers.addControl("spk", Mixer::Playback, 80);
    }

    void volumeWithoutDeviceAppliesAtNextOpen() {
        AudioOutput* output = AudioOutput::instance();
        m_mixers.removeControl("spk", Mixer::Playback);
        m_devices.setPlaybackDevices({});
        // MediaDevice keeps its own list, so it has to read the devices again after each change to
        // the fake enumerator.
        MediaDevice::instance()->getMediaDeviceList();
        QVERIFY(!output->openPlaybackDevice(0));
        // With no device open the call still succeeds, and the value is kept for the open below:
        // volume 10 becomes -2000 there.
        QVERIFY(output->setVolume(10));
        m_devices.setPlaybackDevices({{"Speaker", "spk"}});
        MediaDevice::instance()->getMediaDeviceList();
        QVERIFY(output->openPlaybackDevice(0));
        QCOMPARE(output->getVolume(), 10);
        QCOMPARE(output->bufferVolume(), -2000);
        m_mixers.addControl("spk", Mixer::Playback, 80);
        // Opened once more now that the control is back, so the later tests do not inherit a
        // speaker opened without one.
        QVERIFY(output->openPlaybackDevice(0));
    }

    void micTestWithoutMicrophones() {
        AudioFunction* engine = AudioFunction::instance();
        m_devices.setCaptureDevices({});
        MediaDevice::instance()->getMediaDeviceList();
        QSignalSpy states(engine, &AudioFunction::signal_CaptureState);
        QVERIFY(!engine->startMicTest(0));
        // The failure (state 1) is signalled before startMicTest() returns, so nothing has to be
        // waited for.
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.at(0).at(0).toUInt(), 1u);
        m_devices.setCaptureDevices({{"Mic A", "micA"}, {"Mic B", "micB"}});
        MediaDevice::instance()->getMediaDeviceList();
    }

    // Tests started one after the other, each before the last has run: the threads using a device end
    // before it goes, and the monitor plays on the last test's devices.
    void restartingUnderRunningTest() {
        AudioFunction* engine = AudioFunction::instance();
        AudioOutput* output = AudioOutput::instance();
        // volumeWithoutDeviceAppliesAtNextOpen() left the volume at 10.
        QVERIFY(output->setVolume(100));
        QueuedSpy levels(engine, &AudioFunction::signal_volumeLevel);
        QueuedSpy states(engine, &AudioFunction::signal_CaptureState);
        for (int i = 0; i < 6; ++i) {
            // The microphones alternate from 0 and the speaker test joins in rounds 0 and 3, so
            // the last start is a test of microphone 1.
            QVERIFY(engine->startMicTest(i % 2));
            if (i % 3 == 0) engine->startSpeakerTest(0);
        }
        // Six starts lead to a single report: a start overtaken by the next one says nothing.
        QTRY_COMPARE(states.size(), 1);
        QCOMPARE(states.at(0).at(0).toUInt(), 0u);
        // Cleared after the report, so that what is counted next was played by the test that
        // survived.
        m_pcm.clear();
        QTRY_VERIFY(m_pcm.played().size() > 44100);
        QTRY_VERIFY(!levels.isEmpty());
        engine->stopSpeakerTest();
        engine->stopMicTest();
        // Both stops only ask for the end; the engine's thread and the active channel go a little
        // later.
        QTRY_VERIFY(!engine->isRunning() && output->activeChannel() == 0);
    }

    // Devices are held only while a test runs, so that the live layer can open them.
    void devicesHeldOnlyDuringTests() {
        AudioFunction* engine = AudioFunction::instance();
        AudioOutput* output = AudioOutput::instance();
        QueuedSpy micStates(engine, &AudioFunction::signal_CaptureState);
        QueuedSpy speakerStates(engine, &AudioFunction::signal_SpeakerState);
        QVERIFY(engine->startMicTest(0));
        QTRY_COMPARE(micStates.size(), 1);
        QCOMPARE(micStates.at(0).at(0).toUInt(), 0u);
        // A microphone test holds the speaker too, since the monitor plays what is captured. The
        // speaker test further down leaves the microphone closed.
        QVERIFY(engine->isCaptureOpen() && output->isDeviceOpen());
        QVERIFY(engine->stopMicTest());
        QTRY_VERIFY(!engine->isCaptureOpen() && !output->isDeviceOpen());
        QVERIFY(engine->startSpeakerTest(0));  // no test file here: the device opens all the same
        QTRY_COMPARE(speakerStates.size(), 1);
        QCOMPARE(speakerStates.at(0).at(0).toUInt(), 0u);
        QVERIFY(output->isDeviceOpen() && !engine->isCaptureOpen());
        QVERIFY(engine->stopSpeakerTest());
        QTRY_VERIFY(!output->isDeviceOpen());
        // The volumes stay: the sliders still move the devices' own.
        QVERIFY(engine->setMicVolume(33));
        QCOMPARE(m_mixers.volume("micA", Mixer::Capture), 33);
    }

    // A device lost mid-test ends its test (state 2): the capture or the playback ends and both devices go;
    // the next test opens them again.
    void lostDeviceEndsItsTest_data() {
        QTest::addColumn<bool>("speaker");
        QTest::newRow("microphone") << false;
        QTest::newRow("speaker") << true;
    }
    void lostDeviceEndsItsTest() {
        QFETCH(bool, speaker);
        AudioFunction* engine = AudioFunction::instance();
        AudioOutput* output = AudioOutput::instance();
        QueuedSpy states(engine,
                         speaker ? &AudioFunction::signal_SpeakerState : &AudioFunction::signal_CaptureState);
        // The kind chosen here has to match the signal being spied on and the stop call at the
        // end, or the counts below would belong to another test.
        auto start = [&] { return speaker ? engine->startSpeakerTest(0) : engine->startMicTest(0); };
        QVERIFY(start());
        QTRY_COMPARE(states.size(), 1);
        QCOMPARE(states.last().at(0).toUInt(), 0u);
        m_pcm.setDeviceLost(true);
        // The same spy runs through the whole test and collects 0 (started), 2 (lost) and 0
        // (started again).
        QTRY_COMPARE(states.size(), 2);
        QCOMPARE(states.last().at(0).toUInt(), 2u);
        QTRY_VERIFY(!engine->isCaptureOpen() && !engine->isRunning() && !output->isDeviceOpen());
        QCOMPARE(output->activeChannel(), 0);
        // Cleared before the restart, which would otherwise lose its device as well.
        m_pcm.setDeviceLost(false);
        QVERIFY(start());
        QTRY_COMPARE(states.size(), 3);
        QCOMPARE(states.last().at(0).toUInt(), 0u);
        QVERIFY(speaker ? engine->stopSpeakerTest() : engine->stopMicTest());
        // Waiting for the release lets the next row begin with the speaker closed.
        QTRY_VERIFY(!output->isDeviceOpen());
    }

    // The fakes go with the test object, before the application's exit routines.
    void cleanupTestCase() { AudioFunction::shutdown(); }
};

QTEST_GUILESS_MAIN(TestAudioEngine)
#include "test_audioengine.moc"
