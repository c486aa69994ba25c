// A player that joins a live stream mid-group starts at a keyframe the publisher sends for it: the media
// server admits the play, the live service asks the stream's publisher, its encoder sends the last picture
// again as an IDR at once, without waiting for the camera's next one; two such in a row at most, then one
// per 300 ms of picture time however many join.
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "devserviceshost.h"
#include "liveavapi.h"
#include "livecontrol.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
#include "mediaserviceshost.h"
#include "pcmstream.h"
#include "recordingcallback.h"
#include "sdktestkit.h"
#include "tempworkdir.h"

using namespace ZEGO::AV;

namespace {
const int kWidth = 320, kHeight = 240;
const int kFrameMs = 66;

// Picture `n` is one grey level the decoder gives back within a step.
int Luma(int n) { return 30 + 5 * n; }
int PictureOf(int luma) { return (luma - 30 + 2) / 5; }

std::vector<char> Picture(int n) {
    std::vector<char> bytes(size_t(kWidth) * kHeight * 3 / 2, char(128));
    std::fill(bytes.begin(), bytes.begin() + size_t(kWidth) * kHeight, char(Luma(n)));
    return bytes;
}

// A microphone of silence at real-time pace: the stream carries sound, as a class's does.
class SilentMic : public kvos::PcmCapture {
public:
    bool open(const std::string&, const kvos::PcmFormat&) override {
        m_start = std::chrono::steady_clock::now();
        m_read = 0;
        return m_open = true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    kvos::PcmFormat format() const override { return {48000, 1, 480, 4}; }
    std::string lastError() const override { return ""; }
    long read(int16_t* data, long frames, int) override {
        std::this_thread::sleep_until(m_start +
                                      std::chrono::microseconds((m_read + frames) * 1000000 / 48000));
        std::fill(data, data + frames, int16_t(0));
        m_read += frames;
        return frames;
    }

private:
    bool m_open = false;
    long long m_read = 0;
    std::chrono::steady_clock::time_point m_start;
};
class SilentMics : public kvos::PcmFactory {
public:
    std::unique_ptr<kvos::PcmCapture> createCapture() override { return std::make_unique<SilentMic>(); }
    std::unique_ptr<kvos::PcmPlayback> createPlayback() override { return nullptr; }
};

// Plays a stream from the media server as a player with no probe would, and notes each decoded picture:
// which one it is and whether it is a keyframe.
class Viewer {
public:
    struct Seen {
        int picture;
        bool key;
        long long ms;  // stream time
    };
    explicit Viewer(std::string url) : m_url(std::move(url)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~Viewer() {
        m_stop = true;
        m_thread.join();
    }
    std::vector<Seen> Pictures() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    std::vector<Seen> Keyframes() {
        std::vector<Seen> keys;
        for (const Seen& seen : Pictures())
            if (seen.key) keys.push_back(seen);
        return keys;
    }
    bool Has(int picture) {
        for (const Seen& seen : Pictures())
            if (seen.picture == picture) return true;
        return false;
    }

private:
    static int Interrupt(void* self) { return static_cast<Viewer*>(self)->m_stop ? 1 : 0; }

    void Run() {
        AVFormatContext* format = avformat_alloc_context();
        format->interrupt_callback = {&Viewer::Interrupt, this};
        AVDictionary* options = nullptr;
        av_dict_set(&options, "rtmp_live", "live", 0);
        av_dict_set(&options, "fflags", "nobuffer", 0);
        const int opened = avformat_open_input(&format, m_url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) return;
        AVCodecContext* decoder = nullptr;
        int videoIndex = -1;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        while (!m_stop && av_read_frame(format, packet) >= 0) {
            AVStream* stream = format->streams[packet->stream_index];
            if (!decoder && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
                decoder = avcodec_alloc_context3(codec);
                avcodec_parameters_to_context(decoder, stream->codecpar);
                decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
                avcodec_open2(decoder, codec, nullptr);
                videoIndex = packet->stream_index;
            }
            if (decoder && packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) == 0) {
                    const int luma =
                        frame->data[0][(frame->height / 2) * frame->linesize[0] + frame->width / 2];
                    std::lock_guard<std::mutex> lock(m_mutex);
                    const long long ms =
                        av_rescale_q(frame->best_effort_timestamp, stream->time_base, {1, 1000});
                    m_seen.push_back({PictureOf(luma), frame->pict_type == AV_PICTURE_TYPE_I, ms});
                }
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    std::string m_url;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
    std::thread m_thread;
};
}  // namespace

class TestLiveKeyframe : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    DevServicesHost m_host;
    QMap<QString, QString> m_ini;
    RecordingCallback m_callback;
    TestFactory m_factory;
    ClassSessions m_members;
    SilentMics m_mics;
    SdkRelease m_release;
    int m_pushed = 0;

    // False once the SDK has stopped the capture device (its publish failed).
    bool push() {
        AVE::VideoCaptureDevice::Client* client = m_factory.device.client.load();
        if (!client) {
            qWarning("picture %d not pushed: the capture device was stopped", m_pushed);
            return false;
        }
        const std::vector<char> picture = Picture(m_pushed);
        // Captured now, as a camera's pictures are: a picture sent again is stamped with the time it is sent.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        client->OnIncomingCapturedData(picture.data(), int(picture.size()), I420Format(kWidth, kHeight),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(now).count(),
                                       1000);
        ++m_pushed;
        return true;
    }
    // Each next picture only once `viewer` has it, so no picture is dropped on the way.
    bool pushSeenBy(Viewer& viewer, int last) {
        while (m_pushed <= last) {
            const int picture = m_pushed;
            if (!push()) return false;
            if (!QTest::qWaitFor([&] { return viewer.Has(picture); }, 10000)) {
                QString seen;  // picture numbers, "k" for a keyframe
                for (const Viewer::Seen& shown : viewer.Pictures())
                    seen += QString(" %1%2").arg(shown.picture).arg(shown.key ? "k" : "");
                qWarning("picture %d not seen; seen:%s", picture, qPrintable(seen));
                return false;
            }
        }
        return true;
    }

private slots:
    void cleanupTestCase() { kvos::PcmFactory::setInstance(nullptr); }

    void forcedKeyframeStartsAJoiningPlayer() {
        QString error;
        // One worker: these players join where the publish is. On a node with workers, one that lands on
        // another worker is fed by that worker's relay, whose start asks a keyframe of its own.
        QJsonObject seed = DevServicesHost::defaultSeed();
        QJsonObject live = seed.value("live").toObject();
        live["mediaWorkers"] = 1;
        seed["live"] = live;
        QVERIFY2(m_host.start(seed, {"usercentre", "business", "live"}, &error), qPrintable(error));
        // The live service takes logins of class members with a business session, and the teacher's
        // stream only while a lesson runs.
        QVERIFY(m_members.login(m_host, m_work.file("service.ini")));
        QVERIFY(m_members.teacher.setLesson(501, 1));
        m_ini = m_host.serviceIni();
        QVERIFY(m_ini.contains("LiveMediaServer"));
        const QByteArray sign = QByteArray::fromHex(m_ini["LiveAppSign"].toLatin1());
        LiveControl::SetServiceEndpoint("127.0.0.1", m_ini["LiveServicePort"].toInt());
        LiveControl::SetMediaServer(m_ini["LiveMediaServer"].toStdString());
        QVERIFY(SetCallback(&m_callback));
        SetVideoCaptureFactory(&m_factory);
        QVERIFY(InitSDK(m_ini["LiveAppId"].toUInt(), reinterpret_cast<const unsigned char*>(sign.constData()),
                        32));
        kvos::PcmFactory::setInstance(&m_mics);
        QVERIFY(EnableCamera(true));
        QVERIFY(EnableMic(true));
        QVERIFY(SetVideoEncodeResolution(kWidth, kHeight));
        SetLoginToken(m_members.teacher.token().toUtf8().constData());
        QVERIFY(LoginChannel("10001", "teacher", "501", 1));
        QVERIFY(StartPublish("test", "release-501", nullptr, 0, 0, 0));
        QTRY_COMPARE(m_callback.count("publish"), 1);
        QCOMPARE(m_callback.named("publish")[0].code, 0);
        QTRY_VERIFY(m_factory.device.client.load() != nullptr);

        LiveLinePeer student(m_ini["LiveServicePort"].toInt());
        QVERIFY(student.hello(m_ini));
        QCOMPARE(student.login("10002", "501"), 0);
        const std::string url = livemedia::StreamUrl(m_ini["LiveMediaServer"].toStdString(), "release-501",
                                                     "10002", student.mediaKey.toStdString());

        // Regular keyframes at pictures 0 and about 15: 19 is mid-group.
        for (int n = 0; n < 20; ++n) {
            QVERIFY(push());
            QTest::qWait(kFrameMs);
        }
        // No picture is pushed while the first two join: each starts at picture 19, sent again as a keyframe.
        Viewer first(url);
        QTRY_COMPARE_WITH_TIMEOUT(LiveControl::State().keyframesAsked, 1LL, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(first.Has(19), 10000);
        QCOMPARE(first.Pictures().front().picture, 19);
        QVERIFY(first.Pictures().front().key);
        // Another joins (as a relay does after the player it is opened for): its keyframe comes at once too.
        Viewer second(url);
        QTRY_COMPARE_WITH_TIMEOUT(LiveControl::State().keyframesAsked, 2LL, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(second.Has(19), 10000);
        QCOMPARE(second.Pictures().front().picture, 19);
        QVERIFY(second.Pictures().front().key);
        QCOMPARE(first.Keyframes().size(), size_t(2));

        // Two more start at a keyframe each, once the allowance has grown back.
        Viewer third(url), fourth(url);
        QTRY_COMPARE_WITH_TIMEOUT(LiveControl::State().keyframesAsked, 4LL, 10000);
        while (third.Pictures().empty() || fourth.Pictures().empty()) {
            QVERIFY2(m_pushed < 60, "the last two players saw no picture");
            QVERIFY(pushSeenBy(first, m_pushed));
            QTest::qWait(kFrameMs);
        }
        QVERIFY(third.Pictures().front().key);
        QVERIFY(fourth.Pictures().front().key);
        // However many ask, no three keyframes within 300 ms of picture time.
        const std::vector<Viewer::Seen> keys = first.Keyframes();
        QVERIFY(keys.size() >= 3);
        for (size_t i = 2; i < keys.size(); ++i)
            QVERIFY2(keys[i].ms - keys[i - 2].ms >= 300, qPrintable(QString("keyframes at %1, %2 and %3 ms")
                                                                        .arg(keys[i - 2].ms)
                                                                        .arg(keys[i - 1].ms)
                                                                        .arg(keys[i].ms)));
        QVERIFY(StopPublish(0, nullptr));
        QVERIFY(LogoutChannel());
    }
};

QTEST_GUILESS_MAIN(TestLiveKeyframe)
#include "test_livekeyframe.moc"
