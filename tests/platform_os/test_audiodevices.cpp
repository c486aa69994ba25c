/*
 * Checks how ALSA's device hints become the capture and playback lists and the two default
 * devices, and how a process-wide enumerator can be replaced. Most of it feeds hand-written hints
 * of device name, description and direction to the static fromHints(), so no sound hardware is
 * needed. One test asks the real enumerator and accepts whatever the machine has. The last one
 * installs a fake through setInstance() and must take it out again, since the instance is shared
 * state.
 */
#include <QTest>

#include "alsadeviceenumerator.h"
#include "fakeaudiodeviceenumerator.h"

using namespace kvos;
using Hint = AlsaDeviceEnumerator::Hint;
// QFETCH and addColumn carry values in a QVariant, which needs the list type known to Qt's meta
// type system.
Q_DECLARE_METATYPE(QList<Hint>)

namespace {
// What `aplay -L` shows on a desktop with PipeWire and one USB headset.
const QList<Hint> kDesktop = {
    {"null", "Discard all samples (playback) or generate zero samples (capture)", ""},
    {"pipewire", "PipeWire Sound Server", ""},
    {"default", "Default ALSA Output (currently PipeWire Media Server)", ""},
    {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect hardware device without any conversions",
     ""},
    {"hw:CARD=PCH,DEV=3", "HDA Intel PCH, HDMI 0\nDirect hardware device without any conversions", "Output"},
    {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nHardware device with all software conversions",
     ""},
    {"plughw:CARD=PCH,DEV=3", "HDA Intel PCH, HDMI 0\nHardware device with all software conversions",
     "Output"},
    {"sysdefault:CARD=PCH", "HDA Intel PCH, ALC3246 Analog\nDefault Audio Device", ""},
    {"front:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nFront output / input", ""},
    {"dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect sample snooping device", "Input"},
    {"plughw:CARD=Headset,DEV=0", "USB Headset, USB Audio\nHardware device with all software conversions",
     "Input"},
    {"sysdefault:CARD=Headset", "USB Headset, USB Audio\nDefault Audio Device", "Input"},
};
}  // namespace

class TestAudioDevices : public QObject {
    Q_OBJECT

private slots:
    // Of the twelve hints just "default" and the plughw entries are listed. The plain hw,
    // sysdefault, front and dsnoop entries for the same hardware would repeat it, and null and
    // pipewire are left out too.
    void listsFromHints() {
        const auto devices = AlsaDeviceEnumerator::fromHints(kDesktop);
        // An empty direction means both ways, so PCH DEV=0 is in both lists, while the headset
        // ("Input") is here alone and HDMI ("Output") in playback alone. The name is the
        // description up to its line break.
        const QList<AudioDeviceInfo> capture = {
            {"Default ALSA Output (currently PipeWire Media Server)", "default"},
            {"HDA Intel PCH, ALC3246 Analog", "plughw:CARD=PCH,DEV=0"},
            {"USB Headset, USB Audio", "plughw:CARD=Headset,DEV=0"}};
        const QList<AudioDeviceInfo> playback = {
            {"Default ALSA Output (currently PipeWire Media Server)", "default"},
            {"HDA Intel PCH, ALC3246 Analog", "plughw:CARD=PCH,DEV=0"},
            {"HDA Intel PCH, HDMI 0", "plughw:CARD=PCH,DEV=3"}};
        QCOMPARE(devices.capture, capture);
        QCOMPARE(devices.playback, playback);
        QCOMPARE(devices.defaultCapture.id, QString("default"));
        QCOMPARE(devices.defaultPlayback.name,
                 QString("Default ALSA Output (currently PipeWire Media Server)"));
    }

    void defaultDevice_data() {
        QTest::addColumn<QList<Hint>>("hints");
        QTest::addColumn<QString>("capture");  // id, empty: none
        QTest::addColumn<QString>("playback");
        // The microphone's sysdefault is the first that can capture, but being "Input" it is
        // passed over for playback. There PCH's sysdefault wins although default:CARD=PCH stands
        // before it in the list.
        QTest::newRow("plain ALSA: first card's sysdefault")
            << QList<Hint>{{"sysdefault:CARD=Mic", "USB Mic\nDefault Audio Device", "Input"},
                           {"default:CARD=PCH", "HDA Intel PCH\nDefault Audio Device", ""},
                           {"sysdefault:CARD=PCH", "HDA Intel PCH\nDefault Audio Device", ""}}
            << "sysdefault:CARD=Mic"
            << "sysdefault:CARD=PCH";
        QTest::newRow("only card defaults")
            << QList<Hint>{{"default:CARD=PCH", "HDA\nDefault Audio Device", ""}} << "default:CARD=PCH"
            << "default:CARD=PCH";
        // The null device is present without any card, so it must not be taken for a default.
        QTest::newRow("no sound card") << QList<Hint>{{"null", "Discard all samples", ""}} << ""
                                       << "";
        QTest::newRow("nothing") << QList<Hint>{} << ""
                                 << "";
    }
    void defaultDevice() {
        QFETCH(QList<Hint>, hints);
        QFETCH(QString, capture);
        QFETCH(QString, playback);
        const auto devices = AlsaDeviceEnumerator::fromHints(hints);
        QCOMPARE(devices.defaultCapture.id, capture);
        QCOMPARE(devices.defaultPlayback.id, playback);
    }

    void oddHints() {
        // No description: the name stands in; no name: ignored; the same device twice: listed twice.
        const QList<Hint> hints = {{"plughw:CARD=X,DEV=0", "", ""},
                                   {"", "Nameless\nsomething", ""},
                                   {"plughw:CARD=Y,DEV=0", "Twin\nconv", "Input"},
                                   {"plughw:CARD=Y,DEV=0", "Twin\nconv", "Input"}};
        const auto devices = AlsaDeviceEnumerator::fromHints(hints);
        // X has no direction and counts for both lists; the two Y entries are capture devices.
        // That makes three here and one in playback.
        QCOMPARE(devices.capture.size(), 3);
        QCOMPARE(devices.capture[0].name, QString("plughw:CARD=X,DEV=0"));
        QCOMPARE(devices.capture[1], devices.capture[2]);
        QCOMPARE(devices.playback.size(), 1);
    }

    void systemEnumeratorAnswers() {
        // Whatever this machine has (often nothing): an answer, never a crash, and defaults that agree.
        AudioDeviceEnumerator* alsa = AudioDeviceEnumerator::instance();
        alsa->captureDevices();
        alsa->playbackDevices();
        // Filled beforehand to show that the call overwrites the result even when it finds no
        // device: the id must then be empty, not left as it was.
        AudioDeviceInfo device{"stale", "stale"};
        const bool found = alsa->defaultCaptureDevice(&device);
        QCOMPARE(found, !device.id.isEmpty());
        QVERIFY(device.id != "stale");
    }

    void installedEnumeratorIsUsed() {
        FakeAudioDeviceEnumerator fake;
        fake.setCaptureDevices({{"Mic A", "a"}, {"Mic B", "b"}});
        fake.setDefaultPlayback({"Speaker", "s"});
        AudioDeviceEnumerator::setInstance(&fake);
        AudioDeviceEnumerator* installed = AudioDeviceEnumerator::instance();
        QCOMPARE(installed->captureDevices().size(), 2);
        QVERIFY(installed->playbackDevices().isEmpty());
        AudioDeviceInfo device;
        // The fake has two capture devices but no default set for them; the first device must not
        // stand in for it.
        QVERIFY(!installed->defaultCaptureDevice(&device));
        QVERIFY(installed->defaultPlaybackDevice(&device));
        QCOMPARE(device.name, QString("Speaker"));
        // One enumeration for each of the two list calls; asking for the defaults adds none.
        QCOMPARE(fake.enumerations(), 2);
        // The fake lives on this stack frame, so it has to be uninstalled before the function
        // returns.
        AudioDeviceEnumerator::setInstance(nullptr);
        QVERIFY(AudioDeviceEnumerator::instance() != &fake);
    }
};

QTEST_GUILESS_MAIN(TestAudioDevices)
#include "test_audiodevices.moc"
