/*
 * Checks the device catalogue MediaDevice, which joins two views of the sound hardware by name:
 * what the machine enumerates and what the live SDK lists. Fakes installed as process-wide
 * instances play the machine, and LiveControl scripts the SDK's lists. A catalogue reads its
 * devices when constructed, so each test prepares the lists it needs first; later changes are
 * taken up by getMediaDeviceList(), which also emits the change signal. The lookups by position,
 * the limit on cameras, the default names and a refused SDK list are covered as well.
 */
#include <QSignalSpy>
#include <QTest>

#include "czegosdkinterface.h"
#include "fakeaudiodeviceenumerator.h"
#include "fakecamerasource.h"
#include "livecontrol.h"
#include "mediadevice.h"

using kvos::AudioDeviceInfo;
using kvos::CameraInfo;

namespace {
QList<CameraInfo> Cameras(int count) {
    QList<CameraInfo> cameras;
    // Name and path carry the same number, so Cameras(2) gives "Camera 0" at /dev/video0 and
    // "Camera 1" at /dev/video1, and a mixed-up index shows in either.
    for (int i = 0; i < count; ++i)
        cameras.append({QString("Camera %1").arg(i), QString("/dev/video%1").arg(i)});
    return cameras;
}

// The change signals seen, as "type: names".
QStringList Changes(const QSignalSpy& spy) {
    // The types seen in these tests are 2 for cameras, 3 for microphones and 4 for speakers. An
    // emptied list leaves nothing after the colon, as in "2: ".
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out << QString("%1: %2").arg(args.at(0).toUInt()).arg(args.at(1).toStringList().join(", "));
    return out;
}
}  // namespace

class TestMediaDevice : public QObject {
    Q_OBJECT
    kvos::FakeAudioDeviceEnumerator m_audio;
    kvos::FakeCameraSource m_cameras;

private slots:
    // The instances are members of the test object, so they outlive the catalogues, which are
    // locals of the test functions.
    void initTestCase() {
        kvos::AudioDeviceEnumerator::setInstance(&m_audio);
        kvos::CameraSource::setInstance(&m_cameras);
    }

    // The fakes are shared by all the tests, so they are emptied here; a test that sets no
    // speakers can count on there being none.
    void init() {
        m_audio.setCaptureDevices({});
        m_audio.setPlaybackDevices({});
        m_audio.setDefaultCapture({});
        m_audio.setDefaultPlayback({});
        m_cameras.setCameras({});
        LiveControl::ClearScripts();
    }

    // Unscripted, the live SDK stand-in lists the machine's own devices, so the catalogue offers them all,
    // each with an SDK id. (First: any scripted list replaces the machine's for the rest of the process.)
    void sdkListsTheMachinesDevices() {
        m_audio.setCaptureDevices({{"USB Mic", "plughw:1"}, {"Built-in Mic", "plughw:0"}});
        m_audio.setPlaybackDevices({{"Speakers", "plughw:0"}});
        m_cameras.setCameras(Cameras(2));
        MediaDevice catalogue;
        QCOMPARE(catalogue.micNameList(), QStringList({"USB Mic", "Built-in Mic"}));
        QCOMPARE(catalogue.speakerNameList(), QStringList({"Speakers"}));
        // Unscripted, the SDK id equals the machine's own id; the scripted tests below give the
        // two different values to tell them apart.
        QCOMPARE(catalogue.micAt(1).sdkDeviceId, QString("plughw:0"));
        QCOMPARE(catalogue.speakerAt(0).sdkDeviceId, QString("plughw:0"));
        int count = 0;
        ZEGO::AV::DeviceInfo* cameras = CZegoSDKInterface::Instance()->GetVideoDeviceList(count);
        QCOMPARE(count, 2);
        QCOMPARE(QString(cameras[1].szDeviceName), QString("Camera 1"));
        QCOMPARE(QString(cameras[1].szDeviceId), QString("/dev/video1"));
    }

    // Only devices the SDK lists too, in the SDK's order; a name it lists twice is offered twice.
    void soundDevicesFollowTheSdk() {
        m_audio.setCaptureDevices(
            {{"USB Mic", "plughw:1"}, {"Built-in Mic", "plughw:0"}, {"Hidden", "plughw:2"}});
        m_audio.setPlaybackDevices({{"Speakers", "plughw:0"}, {"HDMI", "plughw:3"}});
        // "Ghost" is known only to the SDK and "Hidden" only to the machine, so neither is
        // offered. The order differs from the machine's to show which side decides it.
        LiveControl::SetDevices(
            LiveDeviceKind::AudioInput,
            {{"in:0", "Built-in Mic"}, {"in:9", "Ghost"}, {"in:1", "USB Mic"}, {"in:2", "USB Mic"}});
        LiveControl::SetDevices(LiveDeviceKind::AudioOutput, {{"out:3", "HDMI"}});

        MediaDevice catalogue;
        QCOMPARE(catalogue.micNameList(), QStringList({"Built-in Mic", "USB Mic", "USB Mic"}));
        QCOMPARE(catalogue.speakerNameList(), QStringList({"HDMI"}));

        MediaDeviceInfo mic = catalogue.micAt(1);
        QCOMPARE(mic.index, 1);
        QCOMPARE(mic.deviceId, QString("plughw:1"));
        QCOMPARE(mic.sdkDeviceId, QString("in:1"));  // the SDK's first entry of that name
        QCOMPARE(mic.displayName, QString("USB Mic"));
        // The second "USB Mic" resolves to the same machine device, because the match goes by name
        // and the machine has only one of that name.
        QCOMPARE(catalogue.micAt(2).deviceId, QString("plughw:1"));
        MediaDeviceInfo speaker = catalogue.speakerAt(0);
        QCOMPARE(speaker.index, 0);
        QCOMPARE(speaker.sdkDeviceId, QString("out:3"));
        QCOMPARE(speaker.deviceId, QString("plughw:3"));
    }

    void lookupsOutOfRange() {
        // An empty script means the SDK lists no speakers at all, which sets up the "nothing to
        // give" case below.
        LiveControl::SetDevices(LiveDeviceKind::AudioOutput, {});
        m_audio.setCaptureDevices({{"A", "hw:a"}, {"B", "hw:b"}, {"C", "hw:c"}});
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"sa", "A"}, {"sb", "B"}, {"sc", "C"}});
        m_cameras.setCameras(Cameras(2));
        MediaDevice catalogue;

        // Past the end: the first device, without SDK id or name.
        MediaDeviceInfo mic = catalogue.micAt(5);
        // Position 5 of three falls back to device 0. The index alone looks like a valid answer;
        // the empty SDK id is what marks the fallback.
        QCOMPARE(mic.index, 0);
        QCOMPARE(mic.deviceId, QString("hw:a"));
        QVERIFY(mic.sdkDeviceId.isEmpty());
        QVERIFY(mic.displayName.isEmpty());

        // A name the SDK no longer lists answers the same way.
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"sa", "A"}});
        int count = 0;
        // Called so that the wrapper fetches the shortened list; the result is not used. The
        // catalogue is not refreshed and still has "C" at position 2, but the name no longer has
        // an SDK entry, so the lookup falls back to index 0.
        CZegoSDKInterface::Instance()->GetAudioDeviceList(0, count);
        QCOMPARE(catalogue.micAt(2).index, 0);
        QVERIFY(catalogue.micAt(2).sdkDeviceId.isEmpty());

        // Nothing to give.
        QCOMPARE(catalogue.speakerAt(0).index, -1);
        QVERIFY(catalogue.speakerAt(0).deviceId.isEmpty());

        QCOMPARE(catalogue.cameraAt(1).index, 1);
        QCOMPARE(catalogue.cameraAt(1).camera.device, QString("/dev/video1"));
        // Cameras follow the same rule: position 7 of two gives the first one, and only an empty
        // list gives -1.
        QCOMPARE(catalogue.cameraAt(7).index, 0);
        QCOMPARE(catalogue.cameraAt(7).camera.device, QString("/dev/video0"));
        m_cameras.setCameras({});
        catalogue.getMediaDeviceList();
        QCOMPARE(catalogue.cameraAt(0).index, -1);
        QVERIFY(catalogue.cameraAt(0).camera.device.isEmpty());
    }

    void eleventhCameraIgnored() {
        m_cameras.setCameras(Cameras(11));
        MediaDevice catalogue;
        // The catalogue holds at most ten cameras: of "Camera 0" to "Camera 10" the last is left
        // out, so position 10 is past the end and falls back to the first.
        QCOMPARE(catalogue.cameraNameList().size(), 10);
        QCOMPARE(catalogue.cameraNameList().last(), QString("Camera 9"));
        QCOMPARE(catalogue.cameraAt(10).index, 0);
    }

    // A refresh signals a kind only when its enumeration changed, once, with the new list.
    void oneSignalPerChange() {
        m_audio.setCaptureDevices({{"A", "hw:a"}});
        m_audio.setPlaybackDevices({{"S", "hw:s"}});
        // The SDK lists "B" from the start although the machine does not have it yet, so plugging
        // it in below takes a change on the machine's side only.
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"sa", "A"}, {"sb", "B"}});
        LiveControl::SetDevices(LiveDeviceKind::AudioOutput, {{"ss", "S"}});
        m_cameras.setCameras(Cameras(1));
        MediaDevice catalogue;
        // The spy is attached after construction, so it sees only what the refreshes emit.
        QSignalSpy spy(&catalogue, &MediaDevice::signal_mediaDeviceChange);

        catalogue.getMediaDeviceList();
        catalogue.getMediaDeviceList();
        QCOMPARE(spy.count(), 0);

        // A microphone is plugged in.
        m_audio.setCaptureDevices({{"A", "hw:a"}, {"B", "hw:b"}});
        catalogue.getMediaDeviceList();
        QCOMPARE(Changes(spy), QStringList({"3: A, B"}));
        // The refresh before this one has stored the new list, so comparing again finds no
        // difference and the count stays at 1.
        catalogue.getMediaDeviceList();
        QCOMPARE(spy.count(), 1);

        // A camera goes, a speaker goes: one signal each, cameras first.
        spy.clear();
        m_cameras.setCameras({});
        // The SDK still lists "S"; the speaker goes because the machine no longer has it. The
        // microphones are unchanged, so no "3:" entry appears.
        m_audio.setPlaybackDevices({});
        catalogue.getMediaDeviceList();
        QCOMPARE(Changes(spy), QStringList({"2: ", "4: "}));
    }

    void sdkListUnavailable() {
        m_audio.setCaptureDevices({{"A", "hw:a"}});
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"sa", "A"}});
        MediaDevice catalogue;
        QCOMPARE(catalogue.micNameList(), QStringList({"A"}));
        QSignalSpy spy(&catalogue, &MediaDevice::signal_mediaDeviceChange);

        // The machine's list changes together with the refusal, which gives this refresh a change
        // to signal.
        m_audio.setCaptureDevices({{"A", "hw:a"}, {"B", "hw:b"}});
        LiveControl::RefuseNext("GetAudioDeviceList", 1);
        catalogue.getMediaDeviceList();
        // Without an SDK list there is nothing to match by name, so even "A", offered before,
        // goes: the signal carries an empty list and the lookup answers -1.
        QCOMPARE(Changes(spy), QStringList({"3: "}));
        QVERIFY(catalogue.micNameList().isEmpty());
        QCOMPARE(catalogue.micAt(0).index, -1);
    }

    void defaultNames() {
        m_audio.setDefaultCapture({"Default Mic", "default"});
        MediaDevice catalogue;
        // Starts with other text to show that the call overwrites it. On failure the name is
        // cleared, not left as it was, so a caller can't mistake an old name for the current
        // default.
        QString name = "stale";
        // The default is found although the capture list is empty: it does not depend on the
        // device being listed.
        QVERIFY(catalogue.defaultMicName(name));
        QCOMPARE(name, QString("Default Mic"));
        QVERIFY(!catalogue.defaultSpeakerName(name));
        QVERIFY(name.isEmpty());

        m_audio.setDefaultPlayback({"Default Out", "default"});
        m_audio.setDefaultCapture({});
        // The swapped defaults are checked after a refresh; now the speaker has one and the
        // microphone has none.
        catalogue.getMediaDeviceList();
        QVERIFY(catalogue.defaultSpeakerName(name));
        QCOMPARE(name, QString("Default Out"));
        QVERIFY(!catalogue.defaultMicName(name));
    }
};

QTEST_GUILESS_MAIN(TestMediaDevice)
#include "test_mediadevice.moc"
