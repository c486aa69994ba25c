// The stream player on FLV files made here: pictures in a real X window, sound through the fake PCM, and
// broken or stalled input ending as a failed play, never a crash.
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "childprocess.h"
#include "fakepcm.h"
#include "filemediaserver.h"
#include "goertzel.h"
#include "liveplayer.h"
#include "livepublisher.h"
#include "liverecords.h"
#include "liveview.h"
#include "sdktestkit.h"
#include "tempworkdir.h"
#include "testflv.h"
#include "testlog.h"
#include "x11testdesk.h"

#include <X11/Xutil.h>

namespace {

// Runs a player to its end; the end code, or 0 when it did not end in time.
int PlayToEnd(LivePlayer::Options options, const std::shared_ptr<LivePlayerStats>& stats, int timeoutMs) {
    std::promise<int> ended;
    std::atomic<int> calls{0};
    LivePlayer player(std::move(options), stats, [&](int code) {
        if (calls++ == 0) ended.set_value(code);
    });
    player.Start();
    auto future = ended.get_future();
    const int code =
        future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready ? future.get() : 0;
    player.Stop();
    return code;
}

// Whether `window` (width x height) shows the test bars of a `source`-sized picture fitted with the aspect
// kept and black around it; `why` tells what was seen otherwise.
bool ShowsBars(Display* display, Window window, QSize view, QSize source, QString* why) {
    XImage* image =
        XGetImage(display, window, 0, 0, unsigned(view.width()), unsigned(view.height()), AllPlanes, ZPixmap);
    if (!image) {
        *why = "the window cannot be read";
        return false;
    }
    const QSize fit = source.scaled(view, Qt::KeepAspectRatio);
    const int left = (view.width() - fit.width()) / 2, top = (view.height() - fit.height()) / 2;
    auto pixel = [&](int x, int y) { return unsigned(XGetPixel(image, x, y)) & 0xffffff; };
    QStringList wrong;
    const int y = top + fit.height() / 2;
    if (left > 4 && ColourDistance(pixel(left / 2, y), 0) > 8) wrong << "left bar not black";
    if (top > 4 && ColourDistance(pixel(view.width() / 2, top / 2), 0) > 8) wrong << "top bar not black";
    for (int bar = 0; bar < 8; ++bar) {
        const int x = left + (2 * bar + 1) * fit.width() / 16;
        const unsigned want = testflv::BarColour((2 * bar + 1) * source.width() / 16, source.width());
        if (ColourDistance(pixel(x, y), want) > 40)
            wrong << QString("bar %1 at %2,%3: %4 for %5")
                         .arg(bar)
                         .arg(x)
                         .arg(y)
                         .arg(pixel(x, y), 6, 16)
                         .arg(want, 6, 16);
    }
    XDestroyImage(image);
    *why = wrong.join("; ");
    return wrong.isEmpty();
}

// A decoded picture of the test bars, as the decoder hands it over.
AVFrame* BarsPicture(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned c = testflv::BarColour(x, width);
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
        }
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {rgb.data()};
    const int stride[1] = {width * 3};
    sws_scale(sws, src, stride, 0, height, frame->data, frame->linesize);
    sws_freeContext(sws);
    return frame;
}

// An X server of our own without MIT-SHM, for the view's copying path.
class XvfbWithoutShm {
public:
    ~XvfbWithoutShm() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }
    // The display name, or empty when Xvfb cannot run here.
    QString start() {
        int fds[2];
        if (pipe(fds) != 0) return {};
        m_process.setProgram("Xvfb");
        m_process.setArguments({"-displayfd", QString::number(fds[1]), "-screen", "0", "800x600x24",
                                "-extension", "MIT-SHM", "-nolisten", "tcp"});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        ::close(fds[1]);
        QByteArray number;
        char c;
        if (m_process.waitForStarted(5000))
            while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        return number.isEmpty() ? QString() : ":" + QString::fromLatin1(number);
    }

private:
    ChildProcess m_process;
};

}  // namespace

class TestLivePlayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_flv = m_dir.filePath("bars.flv");
        QVERIFY(testflv::Write(m_flv.toStdString()));
        kvos::PcmFactory::setInstance(&m_pcm);
        QVERIFY(LogInit(LOG_DEBUG, 0, nullptr, nullptr));
    }
    void cleanupTestCase() { kvos::PcmFactory::setInstance(nullptr); }
    void init() { m_pcm.clear(); }

    void showsPicturesFittedWithBlackBars() {
        X11TestDesk desk;
        if (!desk.open()) QFAIL("no X server answers on DISPLAY (run the suite under xvfb-run)");
        // 4:3 bars in a wide window: the picture is 360 high and 480 wide, with 80-pixel bars on each side.
        const Window window = desk.makeWindow(QRect(0, 0, 640, 360), 0x808080);
        auto stats = std::make_shared<LivePlayerStats>();
        LivePlayer::Options options;
        options.url = m_flv.toStdString();
        options.view = window;
        QCOMPARE(PlayToEnd(options, stats, 20000), int(kLiveErrNetwork));
        QVERIFY(stats->framesShown > 0);
        QCOMPARE(stats->lastWidth.load(), 320);
        QCOMPARE(stats->lastHeight.load(), 240);

        QString why;
        QVERIFY2(ShowsBars(desk.display(), window, QSize(640, 360), QSize(320, 240), &why), qPrintable(why));
    }

    // A publish whose microphone is off announces sound and sends none. A player joining it mid-group
    // shows each picture before the next is sent: it opens without waiting for sound or for a probe's worth
    // of stream (small pictures, as of a still scene, take long to fill one).
    void showsAStreamWithoutSoundJoinedMidGroup() {
        X11TestDesk desk;
        if (!desk.open()) QFAIL("no X server answers on DISPLAY (run the suite under xvfb-run)");
        FileMediaServer server;
        if (server.start(m_dir.path(), m_dir.path()).isEmpty()) QFAIL(qPrintable(server.error()));
        const std::string url = server.liveBase().toStdString() + "/quiet";
        LivePublisher::Settings settings;
        settings.url = url;
        settings.encode.width = 320;
        settings.encode.height = 240;
        settings.micOn = false;
        LivePublisher publisher(settings, nullptr);
        publisher.Start();
        QTRY_VERIFY_WITH_TIMEOUT(publisher.GetStats().connected, 10000);
        std::vector<char> picture(320 * 240 * 3 / 2, char(128));
        const AVE::VideoCaptureFormat format = I420Format(320, 240);
        int pushed = 0;
        auto push = [&] {
            std::fill(picture.begin(), picture.begin() + 320 * 240, char(40 + pushed % 40 * 4));
            publisher.PushVideo(picture.data(), int(picture.size()), format, 1000 + pushed++ * 66ULL, 1000);
        };
        for (int i = 0; i < 20; ++i) {
            push();
            QTest::qWait(66);
        }
        QTRY_COMPARE(publisher.GetStats().videoSent, 20LL);
        const Window window = desk.makeWindow(QRect(0, 0, 320, 240), 0x808080);
        auto stats = std::make_shared<LivePlayerStats>();
        LivePlayer::Options options;
        options.url = url;
        options.view = window;
        std::atomic<int> ended{0};
        LivePlayer player(options, stats, [&](int) { ++ended; });
        player.Start();
        QTest::qWait(500);  // the play is in before the next picture
        // The next picture is a keyframe, as the live service asks for one when the media server admits a
        // play; from it on, each picture must be shown before the next is sent.
        publisher.RequestKeyframe();
        for (int i = 0; i < 10; ++i) {
            const long long shown = stats->framesShown;
            push();
            QTRY_VERIFY2_WITH_TIMEOUT(stats->framesShown > shown,
                                      qPrintable(QString("picture %1 not shown").arg(pushed - 1)), 5000);
        }
        QCOMPARE(ended.load(), 0);
        player.Stop();
        publisher.Stop();
        QCOMPARE(stats->lastWidth.load(), 320);
    }

    void playsTheToneAtTheVolume_data() {
        QTest::addColumn<int>("volume");
        QTest::newRow("full") << 100;
        QTest::newRow("silent") << 0;
    }
    void playsTheToneAtTheVolume() {
        QFETCH(int, volume);
        LivePlayer::Options options;
        options.url = m_flv.toStdString();  // no view: sound only
        options.volume = volume;
        options.speaker = "kvplay";
        QCOMPARE(PlayToEnd(options, nullptr, 20000), int(kLiveErrNetwork));
        const std::vector<int16_t> played = m_pcm.played();
        QVERIFY(played.size() > 44100);  // most of the two seconds
        QCOMPARE(m_pcm.playbackNames(), std::vector<std::string>{"kvplay"});
        // Past the encoder's start-up.
        const size_t from = 4096, frames = 16384;
        if (volume > 0) {
            QVERIFY(goertzel::HasTone(played, 2, 0, 44100, 1000, from, frames));
            QVERIFY(goertzel::HasTone(played, 2, 1, 44100, 1000, from, frames));
        } else {
            QCOMPARE(goertzel::Energy(played, 2, 0), 0.0);
        }
    }

    // The device gets the player's lead in silence before the first sound, at its first open as after a
    // loss: opened empty, it would play each frame as it comes and run dry at the first delay. The lead is
    // at least 150 ms and two of the periods the device granted.
    void firstSoundComesAfterTheLead_data() {
        QTest::addColumn<unsigned>("periodFrames");
        QTest::addColumn<unsigned>("periods");
        QTest::addColumn<long>("leadFrames");
        QTest::newRow("periods as asked") << 0u << 0u << 6615L;
        QTest::newRow("long periods") << 8192u << 4u << 2 * 8192L - 1;
    }
    void firstSoundComesAfterTheLead() {
        QFETCH(unsigned, periodFrames);
        QFETCH(unsigned, periods);
        QFETCH(long, leadFrames);
        m_pcm.setPlaybackPeriods(periodFrames, periods);
        auto asAsked = qScopeGuard([this] { m_pcm.setPlaybackPeriods(0, 0); });
        LivePlayer::Options options;
        options.url = m_flv.toStdString();
        options.speaker = "kvplay";
        QCOMPARE(PlayToEnd(options, nullptr, 20000), int(kLiveErrNetwork));
        const std::vector<int16_t> played = m_pcm.played();
        QVERIFY(played.size() > 44100);
        const auto sound = std::find_if(played.begin(), played.end(), [](int16_t s) { return s != 0; });
        const long silentFrames = long(sound - played.begin()) / 2;
        QVERIFY2(silentFrames >= leadFrames, qPrintable(QString("sound after %1 frames").arg(silentFrames)));
    }

    // Ten seconds of a stream played to the test device, once its sound has begun; null when it does not.
    std::unique_ptr<LivePlayer> PlayingTenSeconds(const QString& name) {
        testflv::Spec spec;
        spec.seconds = 10;
        const QString flv = m_dir.filePath(name);
        if (!testflv::Write(flv.toStdString(), spec)) return nullptr;
        LivePlayer::Options options;
        options.url = flv.toStdString();
        options.speaker = "kvplay";
        auto player = std::make_unique<LivePlayer>(options, nullptr, nullptr);
        player->Start();
        if (!QTest::qWaitFor([this] { return !m_pcm.played().empty(); }, 10000)) return nullptr;
        return player;
    }

    // A device that runs dry chops the sound without an error: how often is said with the count at most once
    // a minute, and in all at the end of the play.
    void deviceRunDryIsSaid() {
        std::unique_ptr<LivePlayer> player = PlayingTenSeconds("long.flv");
        QVERIFY(player);
        m_pcm.addXruns(37);
        QTRY_COMPARE_WITH_TIMEOUT(
            LogLineCount("live player: the sound device ran dry 37 times (said at most once a minute)"), 1,
            10000);
        m_pcm.addXruns(5);
        player->Stop();
        QCOMPARE(LogLineCount("the sound device ran dry"), 2);
        QCOMPARE(LogLineCount("live player: the sound device ran dry 42 times in all"), 1);
    }

    // A device found empty as it goes (its sound server gone) is the loss, said as such once, not as a
    // device that ran dry.
    void deviceGoneIsNotSaidAsRunDry() {
        const int dry = LogLineCount("ran dry"), lost = LogLineCount("live player: sound device lost");
        {
            std::unique_ptr<LivePlayer> player = PlayingTenSeconds("gone.flv");
            QVERIFY(player);
            auto back = qScopeGuard([this] { m_pcm.setDeviceLost(false); });
            m_pcm.addXruns(2);
            m_pcm.setDeviceLost(true);
            QTRY_COMPARE_WITH_TIMEOUT(LogLineCount("live player: sound device lost"), lost + 1, 10000);
            player->Stop();
        }
        QCOMPARE(LogLineCount("ran dry"), dry);
    }

    void brokenInputEndsAsAFailedPlay_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"truncated", "corrupt header", "garbage", "zero-length", "huge sizes",
                                 "missing", "scrambled body"})
            QTest::newRow(kind) << kind;
    }
    void brokenInputEndsAsAFailedPlay() {
        QFETCH(QString, kind);
        QFile good(m_flv);
        QVERIFY(good.open(QIODevice::ReadOnly));
        QByteArray bytes = good.readAll();
        if (kind == "truncated") {
            bytes.truncate(bytes.size() * 2 / 5);
        } else if (kind == "corrupt header") {
            for (int i = 0; i < 13; ++i) bytes[i] = char(bytes[i] ^ 0x5a);
        } else if (kind == "garbage") {
            QRandomGenerator random(7);
            for (char& c : bytes) c = char(random.bounded(256));
        } else if (kind == "zero-length") {
            bytes.clear();
        } else if (kind == "huge sizes") {
            // Every tag after the header claims the largest data size FLV can declare.
            for (int at = 13; at + 11 < bytes.size();) {
                const int size =
                    (uchar(bytes[at + 1]) << 16) | (uchar(bytes[at + 2]) << 8) | uchar(bytes[at + 3]);
                bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = char(0xff);
                at += 11 + size + 4;
            }
        } else if (kind == "scrambled body") {
            QRandomGenerator random(11);
            for (int i = 400; i < bytes.size(); i += 97) bytes[i] = char(random.bounded(256));
        }
        const QString path = m_dir.filePath("broken.flv");
        QFile::remove(path);
        if (kind != "missing") {
            QFile broken(path);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write(bytes);
        }
        LivePlayer::Options options;
        options.url = path.toStdString();
        const int code = PlayToEnd(options, nullptr, 20000);
        QVERIFY2(code != 0 && code != 1, qPrintable(QString::number(code)));
    }

    // A stream whose format changes mid-way (as a publisher that restarts its encoders sends it) plays on
    // in the new format: the sound and the picture converters follow each frame's own format.
    void formatChangesMidStreamPlayOn_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QSize>("size");
        QTest::newRow("stereo to mono") << 1 << 44100 << QSize(320, 240);
        QTest::newRow("44.1 to 8 kHz") << 2 << 8000 << QSize(320, 240);
        QTest::newRow("picture size") << 2 << 44100 << QSize(480, 200);
    }
    void formatChangesMidStreamPlayOn() {
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QSize, size);
        testflv::Spec first, second;
        second.channels = channels;
        second.sampleRate = rate;
        second.width = size.width();
        second.height = size.height();
        second.toneHz = 600;
        const QString path = m_dir.filePath("changing.flv");
        QVERIFY(testflv::WriteJoined(path.toStdString(), {first, second}));

        X11TestDesk desk;
        const bool x11 = desk.open();
        const Window window = x11 ? desk.makeWindow(QRect(0, 0, 400, 300), 0x808080) : 0;
        auto stats = std::make_shared<LivePlayerStats>();
        LivePlayer::Options options;
        options.url = path.toStdString();
        options.view = window;
        options.paced = false;
        QCOMPARE(PlayToEnd(options, stats, 30000), int(kLiveErrNetwork));

        // The second part's tone, in both channels, well past the change.
        const std::vector<int16_t> played = m_pcm.played();
        const size_t firstFrames = size_t(first.seconds * 44100);
        QVERIFY2(played.size() / 2 > firstFrames + 44100, qPrintable(QString::number(played.size() / 2)));
        QVERIFY(goertzel::HasTone(played, 2, 0, 44100, 1000, 8192, 16384));
        QVERIFY(goertzel::HasTone(played, 2, 0, 44100, 600, firstFrames + 16384, 16384));
        QVERIFY(goertzel::HasTone(played, 2, 1, 44100, 600, firstFrames + 16384, 16384));
        if (!x11) return;
        QCOMPARE(QSize(stats->lastWidth, stats->lastHeight), size);
        QString why;
        QVERIFY2(ShowsBars(desk.display(), window, QSize(400, 300), size, &why), qPrintable(why));
    }

    // The view redraws the picture, fitted anew, when its window is resized or exposed, with shared
    // memory and without (a server lacking MIT-SHM). Its image is ready before the first picture.
    void viewRedrawsOnResizeAndExpose_data() {
        QTest::addColumn<bool>("shared");
        QTest::newRow("MIT-SHM") << true;
        QTest::newRow("no MIT-SHM") << false;
    }
    void viewRedrawsOnResizeAndExpose() {
        QFETCH(bool, shared);
        XvfbWithoutShm server;
        const QByteArray display = qgetenv("DISPLAY");
        if (!shared) {
            const QString name = server.start();
            if (name.isEmpty()) QFAIL("Xvfb without MIT-SHM did not start (scripts/setup installs Xvfb)");
            qputenv("DISPLAY", name.toLatin1());
        }
        auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
        X11TestDesk desk;
        if (!desk.open()) QFAIL("no X server answers on DISPLAY (run the suite under xvfb-run)");
        const Window window = desk.makeWindow(QRect(0, 0, 640, 360), 0x808080);
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> picture(BarsPicture(320, 240),
                                                             [](AVFrame* f) { av_frame_free(&f); });
        LiveView view;
        QVERIFY(view.Open());
        QCOMPARE(view.SharedMemory(), shared);
        view.SetWindow(window);
        // Made with the window: the first picture does not wait for its shared memory and fresh pages.
        QVERIFY(view.ImageReady());
        QVERIFY(view.Show(picture.get()));
        QString why;
        auto shows = [&](QSize size) {
            view.HandleEvents();
            return ShowsBars(desk.display(), window, size, QSize(320, 240), &why);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(shows(QSize(640, 360)), qPrintable(why), 5000);

        // Taller than the picture: bars above and below now, and no picture left where it was.
        XResizeWindow(desk.display(), window, 300, 500);
        XSync(desk.display(), False);
        QTRY_VERIFY2_WITH_TIMEOUT(shows(QSize(300, 500)), qPrintable(why), 5000);

        // Cleared to the window's grey by the server: the view paints it all again, bars included.
        XClearArea(desk.display(), window, 0, 0, 0, 0, True);
        XSync(desk.display(), False);
        QTRY_VERIFY2_WITH_TIMEOUT(shows(QSize(300, 500)), qPrintable(why), 5000);
        desk.destroyWindows();
        view.HandleEvents();  // the window's end is taken quietly
        QVERIFY(!view.Show(picture.get()));
    }

    void stalledServerEndsThePlayAndStopIsQuick() {
        // A server that takes the connection and never says a word.
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(listen(server, 4) == 0);
        socklen_t length = sizeof address;
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
        const std::string url = "rtmp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/live/s";

        LivePlayer::Options stalled;
        stalled.url = url;
        stalled.openTimeoutMs = 300;
        QCOMPARE(PlayToEnd(stalled, nullptr, 20000), int(kLiveErrStreamNotFound));

        // Stopped while still waiting: Stop returns and nothing is reported afterwards.
        LivePlayer::Options waiting;
        waiting.url = url;
        waiting.openTimeoutMs = 600000;
        std::atomic<int> ends{0};
        {
            LivePlayer player(waiting, nullptr, [&](int) { ++ends; });
            player.Start();
            QTest::qWait(200);
            player.Stop();
        }
        QCOMPARE(ends.load(), 0);
        close(server);
    }

private:
    TempWorkDir m_work;  // the log is written here
    QTemporaryDir m_dir;
    QString m_flv;
    kvos::FakePcmFactory m_pcm;
};

QTEST_GUILESS_MAIN(TestLivePlayer)
#include "test_liveplayer.moc"
