#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "audioringbuffer.h"
#include "capturefactoryimpl.h"
#include "frameringbuffer.h"
#include "videocaptureimagedevice.h"

namespace {
// Record n carries n in its stamp and n bytes of (n & 0xff) after a 4-byte copy of n, so a reader can tell
// which push it sees and whether its bytes were touched.
std::vector<unsigned char> Payload(unsigned int n, int extra = 0) {
    std::vector<unsigned char> bytes(4 + n % 64 + static_cast<size_t>(extra), static_cast<unsigned char>(n));
    std::memcpy(bytes.data(), &n, 4);
    return bytes;
}

template <typename Record>
bool Intact(const Record& record) {
    unsigned int n;
    if (!record.data || record.length < 4) return false;
    std::memcpy(&n, record.data, 4);
    if (n != record.stamp) return false;
    for (int i = 4; i < record.length; ++i)
        if (record.data[i] != static_cast<unsigned char>(n)) return false;
    return true;
}

// Runs a script against a ring: "pN" push record N, "fA-B" push A..B, "n" push a record without data,
// "t" take (writes the stamp, "-" for none), "r" release, "c" clear. Takes are checked for intact bytes.
template <typename Ring, typename Record>
QString RunScript(const QString& script) {
    Ring ring;
    QStringList taken;
    for (const QString& op : script.split(' ', Qt::SkipEmptyParts)) {
        auto push = [&](unsigned int n) {
            std::vector<unsigned char> bytes = Payload(n);
            Record record;
            record.data = bytes.data();
            record.length = static_cast<int>(bytes.size());
            record.stamp = n;
            ring.push(record);
            std::fill(bytes.begin(), bytes.end(), 0xee);  // the ring must have kept its own copy
        };
        if (op[0] == 'p') {
            push(op.mid(1).toUInt());
        } else if (op[0] == 'f') {
            QStringList range = op.mid(1).split('-');
            for (unsigned int n = range[0].toUInt(); n <= range[1].toUInt(); ++n) push(n);
        } else if (op == "n") {
            Record empty;
            empty.length = 10;
            ring.push(empty);
        } else if (op == "t") {
            Record* record = ring.takeOldest();
            if (record && !Intact(*record)) return "corrupt record " + QString::number(record->stamp);
            taken << (record ? QString::number(record->stamp) : QString("-"));
        } else if (op == "r") {
            ring.releaseOldest();
        } else if (op == "c") {
            ring.clear();
        }
    }
    return taken.join(' ');
}

class NullClient : public AVE::VideoCaptureDevice::Client {
public:
    void OnError(const char*) override {}
    void Destroy() override { ++destroyed; }
    void OnIncomingCapturedData(const char* d, int length, const AVE::VideoCaptureFormat& f,
                                unsigned long long, unsigned int scale) override {
        data = d;
        lastLength = length;
        format = f;
        timeScale = scale;
        ++frames;
    }
    const char* data = nullptr;
    int lastLength = 0;
    AVE::VideoCaptureFormat format;
    unsigned int timeScale = 0;
    std::atomic<int> frames{0};
    std::atomic<int> destroyed{0};
};

// What a producer does for every frame (the converter's hand-off).
void PushToCurrent(const unsigned char* data, int length, int width, int height) {
    std::lock_guard<std::mutex> lock(CaptureFactoryImpl::FrameLock());
    if (VideoCaptureImageDevice* device = CaptureFactoryImpl::CurrentDevice())
        device->PushFrame(data, length, width, height);
}
}  // namespace

class TestFrameQueues : public QObject {
    Q_OBJECT
private slots:
    void ringProtocol_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("taken");
        QTest::newRow("empty") << "t r t"
                               << "- -";
        QTest::newRow("in order") << "p1 p2 p3 t r t r t r t"
                                  << "1 2 3 -";
        QTest::newRow("take twice before release") << "p1 p2 t t r t"
                                                   << "1 1 2";
        QTest::newRow("release without take drops oldest") << "p1 p2 r t"
                                                           << "2";
        QTest::newRow("full ring still hands out its oldest") << "f1-200 t"
                                                              << "1";
        QTest::newRow("lap drops the oldest, order kept") << "f1-201 t r t"
                                                          << "2 3";
        QTest::newRow("many laps") << "f1-1000 t r t"
                                   << "801 802";
        QTest::newRow("taken record survives laps") << "f1-200 t f201-700 t r t"
                                                    << "1 1 501";
        QTest::newRow("clear empties") << "p1 p2 c t"
                                       << "-";
        QTest::newRow("clear keeps the taken record") << "p1 p2 t c t r t"
                                                      << "1 1 -";
        QTest::newRow("push after clear") << "f1-150 t c p900 r t"
                                          << "1 900";
        QTest::newRow("record without data ignored") << "n t"
                                                     << "-";
    }
    void ringProtocol() {
        QFETCH(QString, script);
        QFETCH(QString, taken);
        QCOMPARE((RunScript<FrameRingBuffer, VideoFrameData>(script)), taken);
        QCOMPARE((RunScript<AudioRingBuffer, AudioChunkData>(script)), taken);
    }

    // A consumer that keeps up leaves the ring holding a few copies, not one per slot it ever used: at 720p
    // a copy is 2.7 MB and 200 of them were half a gigabyte.
    void storageFollowsTheBacklog() {
        const int frameBytes = 64 * 1024;
        std::vector<unsigned char> bytes(frameBytes, 1);
        VideoFrameData frame;
        frame.data = bytes.data();
        frame.length = frameBytes;
        FrameRingBuffer ring;
        for (int n = 0; n < 500; ++n) {
            ring.push(frame);
            if (n % 2) {  // two in, two out, as a 15/s camera against a 28 ms painter
                for (int i = 0; i < 2; ++i) {
                    QVERIFY(ring.takeOldest());
                    ring.releaseOldest();
                }
            }
        }
        QVERIFY2(ring.storageBytes() <= size_t(4) * frameBytes,
                 QByteArray::number(qulonglong(ring.storageBytes())));
        // Dropped without being taken (a hidden view), the same.
        for (int n = 0; n < 300; ++n) {
            ring.push(frame);
            ring.releaseOldest();
        }
        QVERIFY(ring.storageBytes() <= size_t(4) * frameBytes);
        // A backlog holds what it queues, at most a full ring, and a clear gives it all back.
        for (int n = 0; n < 250; ++n) ring.push(frame);
        QVERIFY(ring.storageBytes() <= size_t(FrameRingBuffer::kCapacity + 2) * frameBytes);
        ring.clear();
        QCOMPARE(ring.storageBytes(), size_t(0));
    }

    // One producer thread against a consumer that holds records for a while and clears now and then: every
    // record it sees is intact and newer than the one before.
    void twoThreadStress() {
        FrameRingBuffer ring;
        const unsigned int total = 200000;
        std::atomic<bool> done{false};
        std::thread producer([&] {
            for (unsigned int n = 1; n <= total; ++n) {
                std::vector<unsigned char> bytes = Payload(n, static_cast<int>(n % 3) * 500);
                VideoFrameData frame;
                frame.data = bytes.data();
                frame.length = static_cast<int>(bytes.size());
                frame.stamp = n;
                ring.push(frame);
            }
            done = true;
        });
        unsigned int last = 0, seen = 0, corrupt = 0, disorder = 0;
        for (int round = 0;; ++round) {
            VideoFrameData* frame = ring.takeOldest();
            if (!frame) {
                if (done && ring.count() == 0) break;
                std::this_thread::yield();
                continue;
            }
            if (round % 7 == 0) std::this_thread::yield();  // hold it while the producer laps
            corrupt += !Intact(*frame);
            disorder += frame->stamp <= last;
            last = frame->stamp;
            ++seen;
            if (round % 5000 == 0) ring.clear();  // while holding the record
            corrupt += !Intact(*frame);
            ring.releaseOldest();
        }
        producer.join();
        QCOMPARE(corrupt, 0u);
        QCOMPARE(disorder, 0u);
        QVERIFY(seen > 0);
    }

    // A frame reaches the SDK's client unchanged, with its format, only while the device exists and holds a
    // client.
    void deviceHandsFramesToTheClient() {
        std::mutex* lock = &CaptureFactoryImpl::FrameLock();
        QVERIFY(CaptureFactoryImpl::CurrentDevice() == nullptr);
        std::vector<unsigned char> frame(1280 * 720 * 3 / 2, 7);
        PushToCurrent(frame.data(), static_cast<int>(frame.size()), 1280, 720);  // before Create: dropped

        NullClient client;
        {
            CaptureFactoryImpl factory;
            AVE::VideoCaptureDevice* device = factory.Create("any");
            QCOMPARE(factory.Create("again"), device);
            QCOMPARE(static_cast<AVE::VideoCaptureDevice*>(CaptureFactoryImpl::CurrentDevice()), device);
            PushToCurrent(frame.data(), static_cast<int>(frame.size()), 1280, 720);  // no client yet
            QCOMPARE(client.frames.load(), 0);

            QCOMPARE(device->StartCapture(&client), 0);
            PushToCurrent(frame.data(), static_cast<int>(frame.size()), 1280, 720);
            QCOMPARE(client.frames.load(), 1);
            QCOMPARE(static_cast<const void*>(client.data),
                     static_cast<const void*>(frame.data()));  // no copy
            QCOMPARE(client.lastLength, 1280 * 720 * 3 / 2);
            QCOMPARE(client.format.width, 1280);
            QCOMPARE(client.format.height, 720);
            QCOMPARE(std::vector<int>(client.format.strides, client.format.strides + 4),
                     (std::vector<int>{1280, 640, 640, 0}));
            QCOMPARE(client.format.rotation, 0);
            QCOMPARE(int(client.format.pixel_format), 1);
            QCOMPARE(client.timeScale, 1000u);
            PushToCurrent(nullptr, 100, 1280, 720);
            QCOMPARE(client.frames.load(), 1);

            QCOMPARE(device->GetSupportsVideoCapture()->SetZoom(3), 0);
            QCOMPARE(device->StopCapture(), 0);
            QCOMPARE(client.destroyed.load(), 1);
            PushToCurrent(frame.data(), static_cast<int>(frame.size()), 1280, 720);
            QCOMPARE(client.frames.load(), 1);

            VideoCaptureImageDevice stray;
            factory.Destroy(&stray);  // not its device: ignored
            QVERIFY(CaptureFactoryImpl::CurrentDevice() != nullptr);
            factory.Destroy(device);
            QVERIFY(CaptureFactoryImpl::CurrentDevice() == nullptr);
        }
        QCOMPARE(&CaptureFactoryImpl::FrameLock(), lock);  // the same lock for the whole process
    }

    // Producers keep pushing while the SDK makes and destroys the device: nothing is pushed into a freed
    // device.
    void pushesRaceCreateAndDestroy() {
        CaptureFactoryImpl factory;
        NullClient client;
        std::atomic<bool> stop{false};
        std::vector<unsigned char> frame(64 * 48 * 3 / 2, 1);
        std::vector<std::thread> producers;
        for (int i = 0; i < 3; ++i)
            producers.emplace_back([&] {
                while (!stop) PushToCurrent(frame.data(), static_cast<int>(frame.size()), 64, 48);
            });
        for (int i = 0; i < 300; ++i) {
            AVE::VideoCaptureDevice* device = factory.Create("x");
            device->StartCapture(&client);
            std::this_thread::yield();
            device->StopCapture();
            factory.Destroy(device);
        }
        stop = true;
        for (auto& t : producers) t.join();
        QCOMPARE(client.destroyed.load(), 300);
    }
};

QTEST_GUILESS_MAIN(TestFrameQueues)
#include "test_framequeues.moc"
