#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "czegosdkinterface.h"
#include "displayfailure.h"
#include "glintegration.h"
#include "immodules.h"
#include "largebuffers.h"
#include "log.h"
#include "loginform.h"
#include "minidumper.h"
#include "namedmutex.h"
#include "privatefolder.h"
#include "pulseclientconfig.h"
#include "updater.h"
#include "userself.h"
#ifdef KV_LAZY_LIBRARIES
#include "lazylibraries.h"
#endif

namespace {
// Exit codes: 0 after a quit, 2 without a display (displayfailure.h), 3 without a library
// (lazylibraries.h), 128 + the signal after a crash (minidumper.h).
constexpr int kExitLiveFailed = 1;
}  // namespace

int main(int argc, char* argv[]) {
    KeepNewFilesFromOthers();
    // The banner opens every run's log: what start-up says before the log starts follows it.
    LogWrite(LOG_DEBUG,
             "********************************************* APPCATION BEGIN(Main Begin)"
             "*******************************************");
    // The environment and the heap are set before Qt or a library reads them.
    kvos::UsePulseWithoutSharedMemory();
    kvos::KeepLargeBuffersMapped();
    ReplaceUpdater();
    SkipUnusedGLIntegration();

    // Without a display, one line says why (exit code 2).
    auto displayFailure = std::make_unique<DisplayFailureGuard>(argc, argv);
    QApplication app(argc, argv);
    displayFailure.reset();
    // Alive until the process ends: the crash filter calls into it, also after main returns.
    new MiniDumper(true);
    QApplication::setQuitOnLastWindowClosed(false);
    LogInit(0, 0, nullptr, nullptr);
#ifdef KV_LAZY_LIBRARIES
    // Said now rather than in the middle of a class.
    if (!LazyLibrariesLoadable()) return kExitLibraryMissing;
#endif

    LoginForm login;
    login.show();
    // The IM SDK starts its thread once the window is on the screen: the login reaches IM only from the
    // event loop.
    InitIMModules();
    kvos::CreateNamedMutex("Vantrel.exe");

    // The live SDK probes the sound and camera devices, which the login window does not need: it starts
    // once the window is on the screen, before anything the user or the login does reaches it.
    g_pZegoSDK = CZegoSDKInterface::Instance();
    bool liveStarted = true;
    QTimer::singleShot(0, &app, [&liveStarted] {
        if (g_pZegoSDK && g_pZegoSDK->InitZego()) return;
        LogWrite(LOG_ERROR, "init zego sdk failed");
        std::fprintf(stderr, "Vantrel: the live audio and video layer did not start (see the log)\n");
        liveStarted = false;
        QCoreApplication::exit(kExitLiveFailed);
    });
    app.exec();
    if (!liveStarted) return kExitLiveFailed;

    UserSelf::Shutdown();
    CleanupIMModules();
    return 0;
}
