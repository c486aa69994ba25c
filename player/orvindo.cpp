#include "orvindo.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "checkparentprocessexthread.h"
#include "czegosdkinterface.h"
#include "liveavapi.h"
#include "livemediaurl.h"
#include "log.h"
#include "minidumper.h"
#include "threadstart.h"

namespace {
// The player logs into the class channel under this identity, whoever the student is.
const char kPlayerUserId[] = "11111111111111111";
const char kPlayerUserName[] = "11111111111111111111";
const int kLoginPollMs = 10;
const int kFirstStatePollMs = 100;
const int kReplayPauseMs = 3000;

void RealSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

void OrvindoExit(int code) {
    LogFlush();
    std::_Exit(code);
}

bool OrvindoDecimalId(const char* text) {
    if (!text || !*text || std::strlen(text) > 20) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

bool OrvindoParentPid(const char* text, unsigned* pid) {
    if (!OrvindoDecimalId(text)) return false;
    bool ok = false;
    const unsigned value = QString::fromLatin1(text).toUInt(&ok);
    // Above INT_MAX is no process id.
    if (!ok || value == 0 || value > 0x7fffffffu) return false;
    *pid = value;
    return true;
}

int OrvindoRun(int argc, char** argv, const OrvindoHooks& hooks) {
    const auto sleep = hooks.sleep ? hooks.sleep : RealSleep;
    const auto end = hooks.exit ? hooks.exit : OrvindoExit;
    const auto keepRunning = [&hooks] { return !hooks.keepRunning || hooks.keepRunning(); };

    LogInit(LOG_DEBUG, 0, nullptr, "Orvindo");
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    if (!sdk || !sdk->InitZego()) {
        LogWrite(LOG_ERROR, "init zego sdk failed");
        return 0;
    }
    if (!QCoreApplication::instance()) {
        // Lives as long as the process; no event loop runs.
        static int appArgc = argc;
        new QCoreApplication(appArgc, argv);
    }
    if (argc != 4) {
        LogWrite(LOG_ERROR, "param number error");
        end(0);
        return 0;
    }
    LogWrite(LOG_DEBUG, "%s %s %s %s", argv[0], argv[1], argv[2], argv[3]);
    // The ids become a channel and a stream name: only plain decimal ids are taken.
    unsigned parentPid = 0;
    if (!OrvindoParentPid(argv[1], &parentPid) || !OrvindoDecimalId(argv[2]) || !OrvindoDecimalId(argv[3])) {
        LogWrite(LOG_ERROR, "param error: a parent pid and decimal class and student ids are expected");
        end(0);
        return 0;
    }

    // The dumper comes first, so that a crash of the watch from its start on leaves a dump.
    if (hooks.crashDumper) static MiniDumper dumper(true);
    std::unique_ptr<CheckParentProcessExThread> watch(
        new CheckParentProcessExThread(parentPid, hooks.parentAlive, sleep, end));
    StartQThread(watch.get());

    sdk->SetUser(kPlayerUserId, kPlayerUserName);
    // The teacher's client hands the proof for this class through the environment, never the arguments.
    const QByteArray ticket = qgetenv(livemedia::kOnMicTicketVariable);
    qunsetenv(livemedia::kOnMicTicketVariable);
    ZEGO::AV::SetLoginToken(ticket.constData());
    sdk->SetAudioDevice(1, nullptr);
    const QByteArray stream = QString("release-%1-onwheat-%2").arg(argv[2], argv[3]).toUtf8();
    sdk->SetPlayStreamId(stream.constData());
    // The login callback starts the play.
    sdk->LoginChannel(argv[2], 1);

    bool running = true;
    while (running && !sdk->loggedIn) {
        if (!(running = keepRunning())) break;
        sleep(kLoginPollMs);
    }
    while (running && !sdk->playStateSeen) {
        if (!(running = keepRunning())) break;
        sleep(kFirstStatePollMs);
    }
    while (running && (running = keepRunning())) {
        if (!sdk->playing) {
            sleep(kReplayPauseMs);
            sdk->PlayStream(stream.constData(), 1);
        }
        sleep(kReplayPauseMs);
    }
    // Only a test gets here: the program ends through the watch or its parent.
    watch->requestInterruption();
    watch->wait();
    return 0;
}
