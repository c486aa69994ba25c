#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "liveavapi.h"
#include "livecontrol.h"
#include "livemediaurl.h"
#include "livepicturestages.h"
#include "livepublisher.h"
#include "loopbackport.h"
#include "pcmstream.h"
#include "recordingcallback.h"
#include "sdktestkit.h"
#include "steadyclock.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "rtmptestlistener.h"

using namespace ZEGO::AV;

namespace {
// Holds the microphones' sound back: past `holdAfter` frames a read waits (and times out empty) until
// Release, as a device whose sound has not come yet.
class MicGate {
public:
    void HoldAfter(long frames) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdAfter = frames;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdAfter = -1;
        m_changed.notify_all();
    }
    long Read() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_read;
    }
    bool Waiting() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    // True when `frames` more may be read now; counts them.
    bool Take(long frames, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto open = [&] { return m_holdAfter < 0 || m_read + frames <= m_holdAfter; };
        m_waiting = !open();
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), open)) return false;
        m_waiting = false;
        m_read += frames;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_holdAfter = -1;
    long m_read = 0;
    bool m_waiting = false;
};

// A microphone that plays a 1 kHz tone in real time (48 kHz mono, so the publisher must resample).
class ToneCapture : public kvos::PcmCapture {
public:
    // Unpaced, a read returns at once, as a file without a clock does.
    // While *lost is set, as on a sound server that went away, reads fail and opens too.
    explicit ToneCapture(std::string* openedName, MicGate* gate, bool paced = true, bool busy = false,
                         const std::atomic<bool>* lost = nullptr)
        : m_openedName(openedName), m_gate(gate), m_paced(paced), m_busy(busy), m_lost(lost) {}
    bool open(const std::string& name, const kvos::PcmFormat&) override {
        if (m_busy || (m_lost && *m_lost)) return false;
        *m_openedName = name;
        m_open = true;
        m_start = std::chrono::steady_clock::now();
        return true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    kvos::PcmFormat format() const override { return {48000, 1, 480, 4}; }
    std::string lastError() const override {
        return m_busy ? "device busy" : m_lost && *m_lost ? "device gone" : "";
    }
    long read(int16_t* data, long frames, int timeoutMs) override {
        if (m_lost && *m_lost) return -1;
        if (!m_gate->Take(frames, timeoutMs)) {
            m_held = true;
            return 0;
        }
        // Sound held back starts with the device's clock from now on.
        if (m_held)
            m_start = std::chrono::steady_clock::now() - std::chrono::microseconds(m_read * 1000000 / 48000);
        m_held = false;
        // Paced like a device: a period is there once its time has come.
        if (m_paced)
            std::this_thread::sleep_until(m_start +
                                          std::chrono::microseconds((m_read + frames) * 1000000 / 48000));
        for (long i = 0; i < frames; ++i, ++m_read)
            data[i] = int16_t(8000 * std::sin(2 * M_PI * 1000 * m_read / 48000.0));
        return frames;
    }

private:
    std::string* m_openedName;
    MicGate* m_gate;
    bool m_paced;
    bool m_busy;
    const std::atomic<bool>* m_lost;
    bool m_open = false;
    bool m_held = false;
    long long m_read = 0;
    std::chrono::steady_clock::time_point m_start;
};

class ToneFactory : public kvos::PcmFactory {
public:
    std::unique_ptr<kvos::PcmCapture> createCapture() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::make_unique<ToneCapture>(&m_opened, &m_gate, m_paced, m_busy, &m_lost);
    }
    // Every microphone, open or not, goes away until set back.
    void setLost(bool lost) { m_lost = lost; }
    void setPaced(bool paced) { m_paced = paced; }
    // Every microphone refuses to open, as one that another program holds.
    void setBusy(bool busy) { m_busy = busy; }
    MicGate& gate() { return m_gate; }
    std::unique_ptr<kvos::PcmPlayback> createPlayback() override { return nullptr; }
    std::string opened() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }

private:
    std::mutex m_mutex;
    std::string m_opened = "(never)";
    MicGate m_gate;
    std::atomic<bool> m_paced{true};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_lost{false};
};

// Plain I420 of one grey level, tightly packed.
std::vector<char> Picture(int width, int height, uint8_t luma) {
    std::vector<char> bytes(size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2),
                            char(128));
    std::fill(bytes.begin(), bytes.begin() + size_t(width) * height, char(luma));
    return bytes;
}

// Pushes `count` pictures at 15 a second, as a capture would.
template <class Push>
void PushPictures(int count, int width, int height, uint8_t luma, Push push) {
    std::vector<char> picture = Picture(width, height, luma);
    for (int i = 0; i < count; ++i) {
        push(picture.data(), int(picture.size()), I420Format(width, height), SteadyMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(66));
    }
}

// Consecutive distinct sizes.
std::vector<std::pair<int, int>> SizeRuns(const std::vector<std::pair<int, int>>& sizes) {
    std::vector<std::pair<int, int>> runs;
    for (const auto& size : sizes)
        if (runs.empty() || runs.back() != size) runs.push_back(size);
    return runs;
}

LivePublisher::Settings Settings(const std::string& base, const std::string& stream, int width, int height) {
    LivePublisher::Settings settings;
    settings.url = livemedia::StreamUrl(base, stream, "10001", "k3y");
    settings.encode.width = width;
    settings.encode.height = height;
    return settings;
}

// A TCP port that accepts connections (the kernel does) and never reads or answers.
class SilentServer {
public:
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    std::string Base() const { return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/live"; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port in front of a server's that takes the connection and passes nothing either way until Release:
// a media server slow to accept the publish.
class HeldPort {
public:
    explicit HeldPort(int serverPort) : m_serverPort(serverPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~HeldPort() {
        m_quit = true;
        if (m_relay.joinable()) m_relay.join();
        ::close(m_listener);
    }
    std::string Base() const { return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/live"; }
    void Release() {
        m_relay = std::thread([this] { Relay(); });
    }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }
    void Relay() {
        int client = ::accept(m_listener, nullptr, nullptr);
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(m_serverPort);
        if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[65536];
            while (!m_quit) {
                if (::poll(ends, 2, 50) <= 0) continue;
                bool closed = false;
                for (int i = 0; i < 2 && !closed; ++i) {
                    if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
                    closed = got <= 0 || ::send(ends[1 - i].fd, buffer, size_t(got), MSG_NOSIGNAL) != got;
                }
                if (closed) break;
            }
        }
        if (client >= 0) ::close(client);
        ::close(server);
    }

    int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_relay;
};

int PortOf(const std::string& base) { return std::stoi(base.substr(base.rfind(':') + 1)); }

}  // namespace

class TestLivePublish : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    ToneFactory m_tones;
    RecordingCallback m_callback;
    TestFactory m_factory;
    SdkRelease m_release;

    // Logs into a channel through the SDK with the media server at `base` and publishes `stream`.
    void publishThroughSdk(const std::string& base, const char* stream) {
        LiveControl::SetMediaServer(base);
        QVERIFY(LiveControl::WaitIdle(5000));
        m_callback.clear();
        QVERIFY(LoginChannel("10001", "teacher", "501", 1));
        QVERIFY(StartPublish("test", stream, nullptr, 0, 0, 0));
        QTRY_COMPARE(m_callback.count("publish"), 1);
        QCOMPARE(m_callback.named("publish").front().code, kStateSuccess);
        QTRY_VERIFY(m_factory.device.client.load() != nullptr);
    }

    void pushThroughSdk(int count) {
        PushPictures(count, 320, 240, 200,
                     [this](const char* data, int length, const AVE::VideoCaptureFormat& format,
                            unsigned long long ms) {
                         if (auto* client = m_factory.device.client.load())
                             client->OnIncomingCapturedData(data, length, format, ms, 1000);
                     });
    }

private slots:
    void initTestCase() {
        QVERIFY(LogInit(LOG_DEBUG, 0, nullptr, nullptr));
        kvos::PcmFactory::setInstance(&m_tones);
    }
    void cleanupTestCase() { kvos::PcmFactory::setInstance(nullptr); }

    // Pictures at the encode size and the microphone's tone arrive as H.264 and AAC; the stop sends every
    // picture that was pushed before it and ends the stream.
    void deliversPicturesAndSoundAndFlushesOnStop() {
        RtmpTestListener server("release-501");
        QVERIFY(server.Start());
        LivePublisher::Settings settings = Settings(server.Base(), "release-501", 320, 240);
        settings.micOn = true;
        settings.micDevice = "plughw:CARD=Test,DEV=0";
        std::atomic<int> failures{0};
        LivePublisher publisher(settings, [&](const std::string&) { ++failures; });
        publisher.Start();
        QTRY_VERIFY(publisher.GetStats().connected);
        PushPictures(20, 320, 240, 200,
                     [&](const char* data, int length, const AVE::VideoCaptureFormat& format,
                         unsigned long long ms) { publisher.PushVideo(data, length, format, ms, 1000); });
        // These are still queued when the stop comes.
        std::vector<char> last = Picture(320, 240, 200);
        for (int i = 0; i < 4; ++i)
            publisher.PushVideo(last.data(), int(last.size()), I420Format(320, 240), SteadyMs() + i, 1000);
        publisher.Stop();
        LivePublisher::Stats stats = publisher.GetStats();
        QTRY_VERIFY_WITH_TIMEOUT(server.Result().done, 10000);

        RtmpTestListener::Seen seen = server.Result();
        QCOMPARE(seen.videoCodec, int(AV_CODEC_ID_H264));
        QCOMPARE(long(seen.pictureSizes.size()), long(stats.videoPushed - stats.videoDropped));
        QCOMPARE(stats.videoPushed, qint64(24));
        QCOMPARE(SizeRuns(seen.pictureSizes), (std::vector<std::pair<int, int>>{{320, 240}}));
        QCOMPARE(m_tones.opened(), std::string("plughw:CARD=Test,DEV=0"));
        QCOMPARE(seen.audioCodec, int(AV_CODEC_ID_AAC));
        QCOMPARE(seen.audioRate, 44100);
        QCOMPARE(seen.audioChannels, 2);
        QVERIFY(seen.audioSamples > 44100 / 2);
        QVERIFY2(seen.toneShare > 0.8, QByteArray::number(seen.toneShare));
        QCOMPARE(failures.load(), 0);
    }

    // A microphone without a clock is sent in real time, not as fast as it reads: the far end gets about
    // as much sound as the publish lasted, still the clean tone.
    void unpacedMicrophoneSentInRealTime() {
        RtmpTestListener server("release-501-onwheat-10002");
        QVERIFY(server.Start());
        LivePublisher::Settings settings = Settings(server.Base(), "release-501-onwheat-10002", 320, 240);
        settings.video = false;
        settings.micOn = true;
        m_tones.setPaced(false);
        LivePublisher publisher(settings, [](const std::string&) {});
        QElapsedTimer clock;
        clock.start();
        publisher.Start();
        QTest::qWait(1500);
        publisher.Stop();
        const double seconds = clock.elapsed() / 1000.0;
        m_tones.setPaced(true);
        QTRY_VERIFY_WITH_TIMEOUT(server.Result().done, 10000);
        const RtmpTestListener::Seen seen = server.Result();
        QCOMPARE(seen.audioCodec, int(AV_CODEC_ID_AAC));
        QVERIFY2(seen.audioSamples > 44100 * 0.8 && seen.audioSamples < 44100 * (seconds + 0.3),
                 QByteArray::number(seen.audioSamples));
        QVERIFY2(seen.toneShare > 0.8, QByteArray::number(seen.toneShare));
    }

    // A new encode size mid-stream restarts the encoder: the far end decodes on, at each new size; a picture
    // of another shape is fitted in with its aspect kept (black bars above and below).
    void restartsTheEncoderWhenTheSizeChanges() {
        RtmpTestListener server("share");
        QVERIFY(server.Start());
        LivePublisher publisher(Settings(server.Base(), "share", 320, 240), nullptr);
        publisher.Start();
        QTRY_VERIFY(publisher.GetStats().connected);
        auto push = [&](const char* data, int length, const AVE::VideoCaptureFormat& format,
                        unsigned long long ms) { publisher.PushVideo(data, length, format, ms, 1000); };
        struct Step {
            int encodeWidth, encodeHeight, pictureWidth, pictureHeight;
        };
        const Step steps[] = {
            {320, 240, 320, 240}, {640, 360, 640, 360}, {160, 120, 320, 240}, {320, 240, 640, 360}};
        for (const Step& step : steps) {
            publisher.SetEncodeSize(step.encodeWidth, step.encodeHeight);
            PushPictures(6, step.pictureWidth, step.pictureHeight, 200, push);
            QTRY_COMPARE(publisher.GetStats().videoQueued, size_t(0));
        }
        publisher.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(server.Result().done, 10000);
        RtmpTestListener::Seen seen = server.Result();
        QCOMPARE(SizeRuns(seen.pictureSizes),
                 (std::vector<std::pair<int, int>>{{320, 240}, {640, 360}, {160, 120}, {320, 240}}));
        QCOMPARE(long(seen.pictureSizes.size()), 24L);
        // The last pictures were 16:9 in a 4:3 frame.
        QVERIFY2(seen.topLuma < 40, QByteArray::number(seen.topLuma));
        QVERIFY2(seen.middleLuma > 160, QByteArray::number(seen.middleLuma));
    }

    // A server that takes the connection and never answers: pushes keep returning, the oldest pictures give
    // way within the queue's bound and are counted, and a stop still ends it without a failure report.
    void stalledServerDropsTheOldestPicturesWithinTheBound() {
        SilentServer silent;
        std::atomic<int> failures{0};
        LivePublisher::Settings settings = Settings(silent.Base(), "stalled", 640, 480);
        LivePublisher publisher(settings, [&](const std::string&) { ++failures; });
        publisher.Start();
        std::vector<char> picture = Picture(640, 480, 90);
        const int pushes = 200;
        for (int i = 0; i < pushes; ++i)
            publisher.PushVideo(picture.data(), int(picture.size()), I420Format(640, 480), SteadyMs(), 1000);
        LivePublisher::Stats stats = publisher.GetStats();
        QVERIFY(!stats.connected);
        QCOMPARE(stats.videoQueueCapacity, settings.videoQueue);
        QCOMPARE(stats.videoQueued, settings.videoQueue);
        QVERIFY(stats.videoQueueMost <= settings.videoQueue);
        QCOMPARE(stats.videoPushed, qint64(pushes));
        QCOMPARE(stats.videoDropped, qint64(pushes) - qint64(settings.videoQueue));
        publisher.Stop();
        QCOMPARE(failures.load(), 0);
    }

    // A microphone that cannot be opened: a publish of sound only carries nothing and says so once; one with
    // pictures goes on sending them.
    void microphoneThatCannotOpen_data() {
        QTest::addColumn<bool>("video");
        QTest::newRow("sound only") << false;
        QTest::newRow("pictures and sound") << true;
    }
    void microphoneThatCannotOpen() {
        QFETCH(bool, video);
        RtmpTestListener server("nomic");
        QVERIFY(server.Start());
        LivePublisher::Settings settings = Settings(server.Base(), "nomic", 320, 240);
        settings.video = video;
        settings.micOn = true;
        std::atomic<int> failures{0}, micFailures{0};
        m_tones.setBusy(true);
        LivePublisher publisher(settings, [&](const std::string&) { ++failures; });
        publisher.SetMicFailureHandler([&](const std::string& reason) {
            QVERIFY(QString::fromStdString(reason).contains("device busy"));
            ++micFailures;
        });
        publisher.Start();
        QTRY_VERIFY(publisher.GetStats().connected);
        if (video) {
            PushPictures(20, 320, 240, 90,
                         [&](const char* data, int length, const AVE::VideoCaptureFormat& format,
                             unsigned long long ms) { publisher.PushVideo(data, length, format, ms, 1000); });
            QTRY_VERIFY(publisher.GetStats().videoSent > 0);
        } else {
            QTRY_COMPARE(micFailures.load(), 1);
        }
        // Past a retry of the microphone: still said at most once.
        QTest::qWait(3500);
        publisher.Stop();
        m_tones.setBusy(false);
        QCOMPARE(micFailures.load(), video ? 0 : 1);
        QCOMPARE(failures.load(), 0);
        QCOMPARE(publisher.GetStats().audioSent, 0LL);
    }

    // A microphone lost mid-publish (its sound server restarting) is said once, opened again by itself and
    // said once when it is back. Meanwhile the stream carries silence, so the far end keeps it, and the
    // publish never fails for it.
    void lostMicrophoneComesBack() {
        RtmpTestListener server("release-501-onwheat-10002");
        QVERIFY(server.Start());
        LivePublisher::Settings settings = Settings(server.Base(), "release-501-onwheat-10002", 320, 240);
        settings.video = false;
        settings.micOn = true;
        std::atomic<int> failures{0};
        const int cannotOpen = LogLineCount("cannot open the microphone");
        LivePublisher publisher(settings, [&](const std::string&) { ++failures; });
        publisher.SetMicFailureHandler([&](const std::string&) { ++failures; });
        publisher.Start();
        QTRY_VERIFY(publisher.GetStats().audioSent > 0);

        m_tones.setLost(true);
        QTRY_COMPARE(LogLineCount("live sdk: the microphone \"default\" is gone (device gone)"), 1);
        const long long sentWhenLost = publisher.GetStats().audioSent;
        // Past a failed attempt to open it again; about 47 packets a second of silence go on meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(publisher.GetStats().audioSent > sentWhenLost + 200, 15000);
        m_tones.setLost(false);
        QTRY_COMPARE_WITH_TIMEOUT(LogLineCount("live sdk: the microphone \"default\" is back"), 1, 10000);
        const long long sentWhenBack = publisher.GetStats().audioSent;
        QTRY_VERIFY(publisher.GetStats().audioSent > sentWhenBack + 50);
        publisher.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(server.Result().done, 10000);
        QCOMPARE(failures.load(), 0);
        QCOMPARE(LogLineCount("the microphone \"default\" is gone"), 1);
        QCOMPARE(LogLineCount("cannot open the microphone"), cannotOpen);
        QVERIFY2(server.Result().toneShare > 0.8, QByteArray::number(server.Result().toneShare));
    }

    // A microphone that gives nothing right after it opened (its read stuck in a sound server that died)
    // leaves no hole in the stream: silence goes in real time while it is quiet, said once, and its sound
    // goes on after it. The far end gets about as much sound as the publish lasted.
    void quietMicrophoneSendsSilenceMeanwhile() {
        RtmpTestListener server("release-501-onwheat-10002");
        QVERIFY(server.Start());
        LivePublisher::Settings settings = Settings(server.Base(), "release-501-onwheat-10002", 320, 240);
        settings.video = false;
        settings.micOn = true;
        const int quiet = LogLineCount("gives no sound, silence is sent meanwhile");
        m_tones.gate().HoldAfter(480);
        LivePublisher publisher(settings, [](const std::string&) {});
        QElapsedTimer clock;
        clock.start();
        publisher.Start();
        QTRY_VERIFY(m_tones.gate().Waiting());
        QTest::qWait(3000);
        m_tones.gate().Release();
        QTest::qWait(1500);
        publisher.Stop();
        const double seconds = clock.elapsed() / 1000.0;
        QTRY_VERIFY_WITH_TIMEOUT(server.Result().done, 10000);
        const RtmpTestListener::Seen seen = server.Result();
        QVERIFY2(seen.audioSamples > 44100 * (seconds - 1.5) && seen.audioSamples < 44100 * (seconds + 0.3),
                 qPrintable(QString("%1 samples in %2 s").arg(seen.audioSamples).arg(seconds)));
        QVERIFY2(seen.toneShare > 0.8, QByteArray::number(seen.toneShare));
        QCOMPARE(LogLineCount("gives no sound, silence is sent meanwhile") - quiet, 1);
    }

    // Without pictures a publish is nothing but its microphone: one that stays away fails the publish, once,
    // so the application can say so.
    void soundOnlyPublishFailsWhenTheMicrophoneStaysAway() {
        RtmpTestListener server("release-501-onwheat-10003");
        QVERIFY(server.Start());
        LivePublisher::Settings settings = Settings(server.Base(), "release-501-onwheat-10003", 320, 240);
        settings.video = false;
        settings.micOn = true;
        std::atomic<int> failures{0}, micFailures{0};
        std::string reason;
        LivePublisher publisher(settings, [&](const std::string&) { ++failures; });
        publisher.SetMicFailureHandler([&](const std::string& why) {
            reason = why;
            ++micFailures;
        });
        publisher.Start();
        QTRY_VERIFY(publisher.GetStats().audioSent > 0);
        m_tones.setLost(true);
        QTRY_COMPARE_WITH_TIMEOUT(micFailures.load(), 1, 30000);
        QCOMPARE(QString::fromStdString(reason), QString("the microphone is gone: device gone"));
        // Past another attempt to open it: still said once.
        QTest::qWait(3500);
        publisher.Stop();
        m_tones.setLost(false);
        QCOMPARE(micFailures.load(), 1);
        QCOMPARE(failures.load(), 0);
    }

    // A server that goes away mid-stream is a failure, reported once; nothing is reported after a stop.
    void lostServerIsReportedOnce() {
        RtmpTestListener server("lost", 10);
        QVERIFY(server.Start());
        std::atomic<int> failures{0};
        LivePublisher publisher(Settings(server.Base(), "lost", 320, 240),
                                [&](const std::string&) { ++failures; });
        publisher.Start();
        QTRY_VERIFY(publisher.GetStats().connected);
        std::vector<char> picture = Picture(320, 240, 100);
        QTRY_VERIFY_WITH_TIMEOUT(
            (publisher.PushVideo(picture.data(), int(picture.size()), I420Format(320, 240), SteadyMs(), 1000),
             failures > 0),
            15000);
        publisher.Stop();
        QCOMPARE(failures.load(), 1);

        SilentServer silent;
        LivePublisher stopped(Settings(silent.Base(), "quiet", 320, 240),
                              [&](const std::string&) { ++failures; });
        stopped.Start();
        stopped.Stop();
        QCOMPARE(failures.load(), 1);
    }

    // FLV counts time from the first packet written, of either stream, and refuses an earlier one. Sound
    // lags its capture by the encoder's delay, so the first packets come in either order: a picture written
    // before the first sound packet, or sound written first while the first picture waited for the server.
    // Neither fails the publish, and every picture arrives.
    void firstPacketsInEitherOrder_data() {
        QTest::addColumn<bool>("soundFirst");
        QTest::newRow("sound starts first, a picture is written before any sound") << true;
        QTest::newRow("a picture waits for the server, sound is written first") << false;
    }
    void firstPacketsInEitherOrder() {
        QFETCH(bool, soundFirst);
        RtmpTestListener server("order");
        QVERIFY(server.Start());
        HeldPort held(PortOf(server.Base()));
        LivePublisher::Settings settings =
            Settings(soundFirst ? server.Base() : held.Base(), "order", 320, 240);
        settings.micOn = true;
        std::atomic<int> failures{0};
        m_tones.gate().HoldAfter(soundFirst ? 480 : 0);
        LivePublisher publisher(settings, [&](const std::string&) { ++failures; });
        auto push = [&](const char* data, int length, const AVE::VideoCaptureFormat& format,
                        unsigned long long ms) { publisher.PushVideo(data, length, format, ms, 1000); };
        publisher.Start();
        if (soundFirst) {
            // One period of sound starts its clock; the picture after it is written before any sound.
            QTRY_VERIFY(publisher.GetStats().connected);
            QTRY_VERIFY(m_tones.gate().Waiting());
            PushPictures(1, 320, 240, 200, push);
            QTRY_COMPARE(publisher.GetStats().videoSent, 1LL);
            m_tones.gate().Release();
        } else {
            // The picture is older than all the sound queued behind it while the server holds the publish.
            PushPictures(1, 320, 240, 200, push);
            m_tones.gate().Release();
            QTRY_VERIFY(m_tones.gate().Read() > 48000 / 4);
            held.Release();
            QTRY_VERIFY(publisher.GetStats().connected);
        }
        PushPictures(15, 320, 240, 200, push);
        QTRY_VERIFY(publisher.GetStats().audioSent > 10);
        // A slow encoder on a loaded machine may drop from the full queue; every picture is written or
        // counted dropped, and the server gets each one written.
        QTRY_COMPARE(publisher.GetStats().videoSent + publisher.GetStats().videoDropped, 16LL);
        const long long sent = publisher.GetStats().videoSent;
        publisher.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(server.Result().done, 10000);
        const RtmpTestListener::Seen seen = server.Result();
        QCOMPARE(failures.load(), 0);
        QVERIFY(sent > 1);
        QCOMPARE(long(seen.pictureSizes.size()), long(sent));
        QCOMPARE(seen.audioCodec, int(AV_CODEC_ID_AAC));
        QVERIFY(seen.audioSamples > 0);
    }

    // A player that joins asks for a keyframe: the next picture is one. Forced ones come two in a row at
    // most, then one per 300 ms of picture time (a request sooner waits, requests meanwhile are one); the
    // regular keyframe follows a second after the last keyframe of either kind.
    void forcedKeyframesAreRateLimited() {
        LiveVideoEncoder encoder;
        std::string error;
        QVERIFY2(encoder.Open(LiveVideoEncoder::Settings{320, 240, 15, 500000}, &error), error.c_str());
        std::vector<int> keys;
        int picture = 0;
        auto sink = [&](AVPacket* packet) {
            if (packet->flags & AV_PKT_FLAG_KEY) keys.push_back(int(packet->pts / 66));
            return true;
        };
        const std::vector<char> bytes = Picture(320, 240, 90);
        LiveVideoFrame frame;
        frame.width = 320;
        frame.height = 240;
        frame.data.assign(bytes.begin(), bytes.end());
        const std::set<int> asksBefore = {5, 6, 7, 8, 33};
        for (; picture < 50; ++picture) {
            if (asksBefore.count(picture)) encoder.RequestKeyframe();
            frame.timeMs = picture * 66;
            QVERIFY(encoder.Encode(frame, sink));
        }
        QVERIFY(encoder.Flush(sink));
        // 5 and 6: at once; 7-8: wait for the allowance to grow back (picture 10); 25 and 48: a second
        // after the last one; 33: at once.
        QString got;
        for (int key : keys) got += QString::number(key) + ' ';
        QCOMPARE(got, QString("0 5 6 10 25 33 48 "));
    }

    // Live use: each picture leaves the encoder as it goes in (no look-ahead, no B-frames, no frame threads
    // holding pictures back), a keyframe a second, and no picture, keyframes included, outgrows the rate's
    // buffer of two pictures by much, so none holds the link or the player's decoder up.
    void encoderHandsEachPictureOutAtOnce() {
        const int width = 640, height = 360, fps = 15, bitrate = 500000;
        LiveVideoEncoder encoder;
        std::string error;
        QVERIFY2(encoder.Open(LiveVideoEncoder::Settings{width, height, fps, bitrate}, &error),
                 error.c_str());
        LiveVideoFrame frame;
        frame.width = width;
        frame.height = height;
        frame.data.assign(size_t(width) * height * 3 / 2, 128);
        std::vector<int> perPicture, keys;
        int biggest = 0, outOfOrder = 0, packets = 0;
        auto sink = [&](AVPacket* packet) {
            ++packets;
            if (packet->pts != packet->dts) ++outOfOrder;
            if (packet->flags & AV_PKT_FLAG_KEY) keys.push_back(int(packet->pts / 66));
            biggest = std::max(biggest, packet->size);
            return true;
        };
        for (int picture = 0; picture < 3 * fps; ++picture) {
            // Detail that moves: a keyframe of it at the quality asked would be many pictures' worth.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    frame.data[size_t(y) * width + x] =
                        uint8_t((x * x / 7 + y * 13 + picture * 9) ^ (x * y / 5));
            frame.timeMs = picture * 66;
            packets = 0;
            QVERIFY(encoder.Encode(frame, sink));
            perPicture.push_back(packets);
        }
        QCOMPARE(perPicture, std::vector<int>(3 * fps, 1));
        QCOMPARE(outOfOrder, 0);
        QCOMPARE(keys, (std::vector<int>{0, 15, 30}));
        // The rate holds over a second: not even a keyframe outgrows that second's bytes.
        const int bufferBytes = bitrate / 8;
        QVERIFY2(biggest <= bufferBytes, qPrintable(QString("a picture of %1 bytes").arg(biggest)));
    }

    // The stages said at a publish's end: each stage's p50/p95 of what came since the last; a publish that
    // encoded no picture (sound only) says none, whatever the camera did meanwhile.
    void pictureStagesSayMediansAndTails() {
        LivePictureStages::Take();
        for (int i = 1; i <= 100; ++i) {
            LivePictureStages::Add(LivePictureStages::kEncode, i);
            if (i <= 20) LivePictureStages::Add(LivePictureStages::kSend, 0.5);
        }
        QCOMPARE(QString::fromStdString(LivePictureStages::Take()),
                 QString("n=100, encode 51.0/95.0, send 0.5/0.5"));
        QCOMPARE(LivePictureStages::Take(), std::string());
        LivePictureStages::Add(LivePictureStages::kConversion, 3);
        QCOMPARE(LivePictureStages::Take(), std::string());
    }

    // Through the SDK: a publish sends the capture device's pictures to the media server; StopPublish ends
    // the stream with every picture; a server that goes away is a failed publish on the SDK's thread.
    void sdkPublishesToTheMediaServer() {
        QVERIFY(SetCallback(&m_callback));
        SetVideoCaptureFactory(&m_factory);
        QVERIFY(InitSDK(7, kTestAppSign, 32));
        LiveControl::SetMediaKey("k3y");
        QVERIFY(EnableCamera(true));
        QVERIFY(SetVideoEncodeResolution(320, 240));

        RtmpTestListener server("release-501");
        QVERIFY(server.Start());
        publishThroughSdk(server.Base(), "release-501");
        pushThroughSdk(10);
        QVERIFY(StopPublish(0, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(server.Result().done, 10000);
        RtmpTestListener::Seen seen = server.Result();
        QCOMPARE(SizeRuns(seen.pictureSizes), (std::vector<std::pair<int, int>>{{320, 240}}));
        QVERIFY(seen.pictureSizes.size() >= 5);
    }

    void sdkReportsALostServerAsAFailedPublish() {
        RtmpTestListener server("release-502", 8);
        QVERIFY(server.Start());
        publishThroughSdk(server.Base(), "release-502");
        std::thread pusher([this] { pushThroughSdk(60); });
        // Joined before any check can return early.
        const bool failureSeen = QTest::qWaitFor([this] { return m_callback.count("publish") == 2; }, 15000);
        pusher.join();
        QVERIFY(failureSeen);
        RecordingCallback::Event failed = m_callback.named("publish").back();
        QCOMPARE(failed.code, int(kLiveErrNetwork));
        QCOMPARE(failed.stream, std::string("release-502"));
        QVERIFY(failed.thread != std::this_thread::get_id());
        QVERIFY(LiveControl::WaitIdle(5000));
        QCOMPARE(LiveControl::State().publishStream, std::string());
    }

    // A granted publish succeeds only once the media server took the stream: a publish of sound only whose
    // microphone cannot be opened, and one the media server refuses, are failures from the first try, with
    // no success before them, so the application's retry count rises and its failure message applies.
    void sdkPublishFailsWithoutSuccessFirst_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("code");
        QTest::newRow("microphone cannot open") << false << int(kLiveErrNoMicrophone);
        QTest::newRow("media server refuses") << true << int(kLiveErrNetwork);
    }
    void sdkPublishFailsWithoutSuccessFirst() {
        QFETCH(bool, refused);
        QFETCH(int, code);
        RtmpTestListener server("release-503");
        QVERIFY(server.Start());
        QVERIFY(EnableCamera(false));
        QVERIFY(EnableMic(true));
        m_tones.setBusy(!refused);
        // A port held and never listened on refuses: a media node that is down.
        HeldLoopbackPort down;
        LiveControl::SetMediaServer(refused ? "rtmp://127.0.0.1:" + std::to_string(down.port()) + "/live"
                                            : server.Base());
        QVERIFY(LiveControl::WaitIdle(5000));
        m_callback.clear();
        QVERIFY(LoginChannel("10001", "teacher", "501", 1));
        QVERIFY(StartPublish("test", "release-503", nullptr, 0, 0, 0));
        const bool failureSeen = QTest::qWaitFor([this] { return m_callback.count("publish") >= 1; }, 15000);
        QTest::qWait(300);
        m_tones.setBusy(false);
        QVERIFY(failureSeen);
        QCOMPARE(m_callback.count("publish"), 1);
        RecordingCallback::Event failed = m_callback.named("publish").back();
        QCOMPARE(failed.code, code);
        QCOMPARE(failed.stream, std::string("release-503"));
        QVERIFY(LiveControl::WaitIdle(5000));
        QCOMPARE(LiveControl::State().publishStream, std::string());
    }
};

QTEST_GUILESS_MAIN(TestLivePublish)
#include "test_livepublish.moc"
