// The ALSA sound layer against the paced test configuration (no sound card needed), and its fake.
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alsapcm.h"
#include "alsatestconfig.h"
#include "fakepcm.h"
#include "goertzel.h"
#include "tempworkdir.h"
#include "testlog.h"

using kvos::PcmFormat;

class TestPcm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_config = std::make_unique<AlsaTestConfig>(m_dir.path(), 1000, 10);
        QVERIFY(m_config->ok());
        // Devices that get stuck inside ALSA as one behind a dead sound server can: reading a pipe nobody
        // writes, writing one nobody reads. The test holds both ends, so ALSA's own opens go through.
        m_pipe = m_dir.filePath("pipe");
        QCOMPARE(mkfifo(m_pipe.toLocal8Bit().constData(), 0600), 0);
        m_pipeFd = ::open(m_pipe.toLocal8Bit().constData(), O_RDWR);
        QVERIFY(m_pipeFd >= 0);
        QFile config(m_config->configPath());
        QVERIFY(config.open(QIODevice::Append));
        config.write(QString(R"(
pcm.kvstuckin { type file slave.pcm { type null } file "/dev/null" infile "%1" format "raw" }
pcm.kvstuckout { type file slave.pcm { type null } file "%1" format "raw" }
)")
                         .arg(m_pipe)
                         .toUtf8());
        m_config->applyToProcess();
        QVERIFY(LogInit(LOG_DEBUG, 0, nullptr, nullptr));
    }

    void captureReadsTheTone_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("default") << "";
        QTest::newRow("named") << "kvtone";
    }
    void captureReadsTheTone() {
        QFETCH(QString, name);
        auto capture = kvos::AlsaPcmFactory().createCapture();
        QVERIFY2(capture->open(name.toStdString(), PcmFormat()), capture->lastError().c_str());
        QCOMPARE(capture->format().rate, 44100u);
        QCOMPARE(capture->format().channels, 2u);
        std::vector<int16_t> samples(8192 * 2);
        long got = 0;
        for (int tries = 0; got < 8192 && tries < 100; ++tries) {
            const long n = capture->read(samples.data() + got * 2, 8192 - got, 200);
            QVERIFY(n >= 0);
            got += n;
        }
        QCOMPARE(got, 8192L);
        QVERIFY(goertzel::HasTone(samples, 2, 0, 44100, 1000));
        QVERIFY(goertzel::HasTone(samples, 2, 1, 44100, 1000));
        QVERIFY(!goertzel::HasTone(samples, 2, 0, 44100, 1500));
    }

    void playbackLandsInTheFileIntact() {
        QFile::remove(m_config->playedFile());
        std::vector<int16_t> written(4410 * 2);
        for (size_t i = 0; i < written.size(); ++i) written[i] = int16_t(i * 37 - 20000);
        auto playback = kvos::AlsaPcmFactory().createPlayback();
        QVERIFY2(playback->open("kvplay", PcmFormat()), playback->lastError().c_str());
        long done = 0;
        for (int tries = 0; done < 4410 && tries < 100; ++tries) {
            const long n = playback->write(written.data() + done * 2, 4410 - done, 200);
            QVERIFY(n >= 0);
            done += n;
        }
        QCOMPARE(done, 4410L);
        playback->close();
        QVERIFY(m_config->played() == written);
    }

    void unknownDeviceFailsClearly() {
        auto playback = kvos::AlsaPcmFactory().createPlayback();
        QVERIFY(!playback->open("kvnosuchdevice", PcmFormat()));
        QVERIFY(!playback->isOpen());
        QVERIFY(QString::fromStdString(playback->lastError()).contains("kvnosuchdevice"));
        int16_t sample[2] = {0, 0};
        QCOMPARE(playback->write(sample, 1, 10), -1L);
    }

    // ALSA's own complaint about a device goes to the log, once however often it is asked, and never to
    // the terminal.
    void alsaErrorsGoToTheLogOnce() {
        const QString errFile = m_dir.filePath("stderr.txt");
        fflush(stderr);
        const int saved = dup(2);
        const int file = ::open(errFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(saved >= 0 && file >= 0);
        dup2(file, 2);
        ::close(file);
        for (int i = 0; i < 3; ++i) {
            auto capture = kvos::AlsaPcmFactory().createCapture();
            QVERIFY(!capture->open("kvnoneatall", PcmFormat()));
        }
        fflush(stderr);
        dup2(saved, 2);
        ::close(saved);
        QFile written(errFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()), QString());
        QCOMPARE(LogLineCount("audio: ALSA: Unknown PCM kvnoneatall"), 1);
    }

    void captureIsPacedByTheClock() {
        // Ten seconds of sound cannot arrive within a short wait from a device that keeps time.
        auto capture = kvos::AlsaPcmFactory().createCapture();
        QVERIFY(capture->open("kvtone", PcmFormat()));
        std::vector<int16_t> samples(441000 * 2);
        const long n = capture->read(samples.data(), 441000, 100);
        QVERIFY(n >= 0);
        QVERIFY(n < 441000);
    }

    // A call that never comes back from the library costs its caller a bounded wait: the device is given up
    // (said once) and dropping it does not wait for the call either.
    void deviceStuckInTheLibraryIsGivenUp_data() {
        QTest::addColumn<bool>("capture");
        QTest::newRow("capture") << true;
        QTest::newRow("playback") << false;
    }
    void deviceStuckInTheLibraryIsGivenUp() {
        QFETCH(bool, capture);
        const int said = LogLineCount("stopped answering");
        std::unique_ptr<kvos::PcmStream> stream;
        std::vector<int16_t> samples(1024 * 2);
        long moved = 0;
        // Reads and writes run one ahead: the stuck one is found by a later call. A write is taken before
        // it is written, and the pipe takes some sound before it is full.
        if (capture) {
            auto in = kvos::AlsaPcmFactory().createCapture();
            QVERIFY2(in->open("kvstuckin", PcmFormat()), in->lastError().c_str());
            for (int i = 0; i < 1000 && moved >= 0; ++i) moved = in->read(samples.data(), 1024, 100);
            stream = std::move(in);
        } else {
            auto out = kvos::AlsaPcmFactory().createPlayback();
            QVERIFY2(out->open("kvstuckout", PcmFormat()), out->lastError().c_str());
            for (int i = 0; i < 1000 && moved >= 0; ++i) moved = out->write(samples.data(), 1024, 100);
            stream = std::move(out);
        }
        QCOMPARE(moved, -1L);
        QVERIFY(!stream->isOpen());
        QVERIFY2(QString::fromStdString(stream->lastError()).contains("stopped answering"),
                 stream->lastError().c_str());
        stream.reset();
        QCOMPARE(LogLineCount(capture ? "stopped answering, its read left behind"
                                      : "stopped answering, its write left behind"),
                 1);
        QCOMPARE(LogLineCount("stopped answering"), said + 1);
        // Frees the call left behind, so that it ends.
        unstick(capture);
    }

    // Dropping a stream whose last write sits in the library waits a bounded time for its thread, which
    // asleep there is left behind (said once, as the write it sits in) rather than waited for.
    void droppingAStreamStuckInAWriteIsBounded() {
        const int said = LogLineCount("did not end its write in time, left behind");
        auto out = kvos::AlsaPcmFactory().createPlayback();
        QVERIFY2(out->open("kvstuckout", PcmFormat()), out->lastError().c_str());
        std::vector<int16_t> samples(1024 * 2);
        long moved = 1;
        for (int i = 0; i < 1000 && moved > 0; ++i) moved = out->write(samples.data(), 1024, 100);
        QCOMPARE(moved, 0L);  // the write in flight has not come back, nor been given up yet
        out.reset();
        QCOMPARE(LogLineCount("did not end its write in time, left behind"), said + 1);
        QCOMPARE(LogLineCount("did not close in time"), 0);
        unstick(false);
    }

    void factoryIsAlsaUnlessReplaced() {
        kvos::FakePcmFactory fake;
        QVERIFY(dynamic_cast<kvos::AlsaPcmFactory*>(kvos::PcmFactory::instance()));
        kvos::PcmFactory::setInstance(&fake);
        QCOMPARE(kvos::PcmFactory::instance(), static_cast<kvos::PcmFactory*>(&fake));
        kvos::PcmFactory::setInstance(nullptr);
        QVERIFY(dynamic_cast<kvos::AlsaPcmFactory*>(kvos::PcmFactory::instance()));
    }

    void fakeCapturesToneAndRecordsPlayback() {
        kvos::FakePcmFactory fake;
        fake.setCaptureTone(1000, 16000);
        auto capture = fake.createCapture();
        auto playback = fake.createPlayback();
        QVERIFY(capture->open("", PcmFormat()));
        QVERIFY(playback->open("speaker", PcmFormat()));
        std::vector<int16_t> samples(4096 * 2);
        QCOMPARE(capture->read(samples.data(), 4096, 0), 4096L);
        QVERIFY(goertzel::HasTone(samples, 2, 0, 44100, 1000));
        QCOMPARE(playback->write(samples.data(), 4096, 0), 4096L);
        QVERIFY(fake.played() == samples);
        QCOMPARE(fake.playbackNames(), std::vector<std::string>{"speaker"});
        // Xruns told are counted by the streams open, each from its own open.
        fake.addXruns(2);
        auto later = fake.createPlayback();
        QVERIFY(later->open("", PcmFormat()));
        fake.addXruns(1);
        QCOMPARE(capture->xruns(), 3LL);
        QCOMPARE(playback->xruns(), 3LL);
        QCOMPARE(later->xruns(), 1LL);

        fake.setDeviceLost(true);
        QCOMPARE(capture->read(samples.data(), 16, 0), -1L);
        QCOMPARE(playback->write(samples.data(), 16, 0), -1L);
        QVERIFY(!fake.createPlayback()->open("", PcmFormat()));
    }

private:
    // Gives a stuck read its bytes, or empties the pipe for a stuck write.
    void unstick(bool read) {
        std::vector<char> bytes(1 << 14);
        if (read) {
            QCOMPARE(::write(m_pipeFd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
            return;
        }
        const int flags = fcntl(m_pipeFd, F_GETFL);
        fcntl(m_pipeFd, F_SETFL, flags | O_NONBLOCK);
        while (::read(m_pipeFd, bytes.data(), bytes.size()) > 0) {
        }
        fcntl(m_pipeFd, F_SETFL, flags);
    }

    TempWorkDir m_work;  // the log is written here
    QTemporaryDir m_dir;
    std::unique_ptr<AlsaTestConfig> m_config;
    QString m_pipe;
    int m_pipeFd = -1;
};

QTEST_GUILESS_MAIN(TestPcm)
#include "test_pcm.moc"
