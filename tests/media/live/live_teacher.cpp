// A teacher's client for the end-to-end live test: joins the class channel through the live wrapper,
// publishes "release-<class>" and reports on stdout. Commands on stdin: "frames N", "stop", "quit".
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <vector>

#include <unistd.h>

#include "codeframe.h"
#include "czegosdkcallbacksignal.h"
#include "czegosdkinterface.h"
#include "livecontrol.h"
#include "videoframedata.h"

namespace {
// Each line is flushed at once: stdout into a pipe is fully buffered, so a test waiting for
// "published" would otherwise see nothing until the buffer filled or the process ended.
void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    LiveControl::SetRecording(true);
    // The exit code tells the two early failures apart: 2 for a wrong argument count, 3 when the
    // SDK does not initialise.
    if (argc != 3) return 2;
    const QString classId = argv[1];
    const QString userId = argv[2];
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    if (!sdk->InitZego()) return 3;

    CZegoSDKCallBackSignal* events = CZegoSDKCallBackSignal::Instance();
    // Gives the lambdas below a thread to run on, the main one. With a blocking queued connection
    // the emitting thread waits until app.exec() has run the lambda, so these signals must come
    // from another thread; emitted on the main thread they would deadlock.
    QObject receiver;
    QObject::connect(
        events, &CZegoSDKCallBackSignal::signal_ZegoLoginChannelStatus, &receiver,
        [](std::string channel, bool ok) { Say(QString("login %1 %2").arg(channel.c_str()).arg(ok)); },
        Qt::BlockingQueuedConnection);
    QObject::connect(
        events, &CZegoSDKCallBackSignal::signal_TeacherSendStreamUrl, &receiver,
        [](std::string rtmp, std::string, std::string) { Say(QString("published %1").arg(rtmp.c_str())); },
        Qt::BlockingQueuedConnection);
    QObject::connect(
        events, &CZegoSDKCallBackSignal::signal_ZegoStartPublishStatus, &receiver,
        [](std::string, std::string stream, bool ok) {
            // Only a failure is told here; success shows as the "published" line of the stream URL
            // signal above.
            if (!ok) Say(QString("publish failed %1").arg(stream.c_str()));
        },
        Qt::BlockingQueuedConnection);

    const QByteArray stream = ("release-" + classId).toUtf8();
    sdk->SetUser(userId, "teacher " + userId, qEnvironmentVariable("KV_TEST_SIGNIN_TOKEN"));
    sdk->SetPublishStreamId(stream.constData());
    sdk->SetPublishRole(1);
    sdk->SetExternalCaptureActive(true);
    sdk->SetChannelId(classId.toInt());
    // Comes after the connections, so no early result is missed, and after the user, stream and
    // channel are set. A login answer is printed only once app.exec() is running.
    sdk->LoginChannel(classId.toUtf8().constData(), 1);

    codeFrame converter(1);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &receiver, [&] {
        char buffer[256];
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        // Zero means the other end closed stdin, so the client ends with its parent instead of
        // lingering; a read error ends it too.
        if (got <= 0) return app.quit();
        for (const QString& command :
             QString::fromUtf8(buffer, static_cast<int>(got)).split('\n', Qt::SkipEmptyParts)) {
            if (command.startsWith("frames ")) {
                const int width = 320, height = 240;
                // Mode 1 takes four bytes a pixel, so a frame is 320 * 240 * 4 = 307200 bytes,
                // here a flat grey.
                std::vector<unsigned char> pixels(width * height * 4, 0x80);
                VideoFrameData frame;
                frame.data = pixels.data();
                frame.length = static_cast<int>(pixels.size());
                frame.width = width;
                frame.height = height;
                // mid(7) skips "frames ", so "frames 5" pushes five times; text that is no number
                // gives 0 and pushes nothing.
                for (int i = command.mid(7).toInt(); i > 0; --i) converter.pushFrame(&frame);
                int good = 0;
                // Counts what reached the SDK's side, not what was pushed: pushFrame() also
                // returns true for a frame it drops, so its result would prove nothing.
                for (const LiveFrame& f : LiveControl::Frames()) good += f.sizeMatches && f.width == width;
                Say(QString("frames %1").arg(good));
            } else if (command == "stop") {
                sdk->StopPublish(0);
                Say("stop sent");
            } else if (command == "quit") {
                app.quit();
            }
        }
    });
    return app.exec();
}
