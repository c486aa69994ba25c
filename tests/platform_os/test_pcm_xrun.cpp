// The ALSA sound layer when a device keeps reporting its xrun after each recovery, as PipeWire's plugin does
// until its stream's next cycle. This program stands in for ALSA's read and recovery (the layer's calls
// resolve to the program's own definitions first), so it is a suite of its own.
#include <QTemporaryDir>
#include <QTest>

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "alsapcm.h"
#include "alsatestconfig.h"
#include "testlog.h"

namespace {
std::atomic<bool> g_xruns{false};
std::atomic<int> g_recoveries{0};

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" snd_pcm_sframes_t snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t size) {
    static const auto real =
        Next<snd_pcm_sframes_t (*)(snd_pcm_t*, void*, snd_pcm_uframes_t)>("snd_pcm_readi");
    if (g_xruns) return -EPIPE;
    return real(pcm, buffer, size);
}

extern "C" int snd_pcm_recover(snd_pcm_t* pcm, int err, int silent) {
    static const auto real = Next<int (*)(snd_pcm_t*, int, int)>("snd_pcm_recover");
    ++g_recoveries;
    return real(pcm, err, silent);
}

class TestPcmXrun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_config = std::make_unique<AlsaTestConfig>(m_dir.path(), 1000, 10);
        QVERIFY(m_config->ok());
        m_config->applyToProcess();
        QVERIFY(LogInit(LOG_DEBUG, 0, nullptr, nullptr));
    }

    // A short spell of xruns costs a few recoveries, not one after another for as long as it lasts, and
    // the sound comes back after it; one that never ends loses the device as one that stopped moving.
    void repeatedXrunsAreWaitedOut_data() {
        QTest::addColumn<int>("spellMs");
        QTest::addColumn<bool>("lost");
        QTest::newRow("a short spell") << 300 << false;
        QTest::newRow("for good") << 4000 << true;
    }
    void repeatedXrunsAreWaitedOut() {
        QFETCH(int, spellMs);
        QFETCH(bool, lost);
        auto capture = kvos::AlsaPcmFactory().createCapture();
        QVERIFY2(capture->open("", kvos::PcmFormat()), capture->lastError().c_str());
        std::vector<int16_t> samples(1024 * 2);
        QVERIFY(capture->read(samples.data(), 1024, 1000) > 0);

        g_recoveries = 0;
        g_xruns = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(spellMs);
        long got = 0;
        while (got >= 0 && std::chrono::steady_clock::now() < until)
            got = capture->read(samples.data(), 1024, 100);
        g_xruns = false;
        const int recoveries = g_recoveries;
        // A pause of 10 ms between recoveries makes about 30 in 300 ms; at once they were thousands.
        QVERIFY2(recoveries > 0 && recoveries <= spellMs / 5, qPrintable(QString::number(recoveries)));
        if (lost) {
            QCOMPARE(got, -1L);
            QVERIFY2(QString::fromStdString(capture->lastError()).contains("stopped moving"),
                     capture->lastError().c_str());
            return;
        }
        long after = 0;
        for (int tries = 0; after == 0 && tries < 20; ++tries)
            after = capture->read(samples.data(), 1024, 200);
        QVERIFY2(after > 0, capture->lastError().c_str());
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AlsaTestConfig> m_config;
};

QTEST_GUILESS_MAIN(TestPcmXrun)
#include "test_pcm_xrun.moc"
