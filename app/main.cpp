#include <QApplication>
#include <QDBusConnection>
#include <QImageReader>
#include <QThread>
#include <QTimer>

#include <memory>
#include <thread>

#include <fontconfig/fontconfig.h>

#include "czegosdkinterface.h"
#include "desktopcomposition.h"
#include "displayfailure.h"
#include "glintegration.h"
#include "immodules.h"
#include "largebuffers.h"
#include "log.h"
#include "loginform.h"
#include "minidumper.h"
#include "namedmutex.h"
#include "namepasswordinformation.h"
#include "privatefolder.h"
#include "pulseclientconfig.h"
#include "updater.h"
#include "userself.h"

int main(int argc, char* argv[]) {
    KeepNewFilesFromOthers();
    // The banner opens every run's log: what start-up says before the log starts follows it.
    LogWriteWhenStarted(LOG_DEBUG,
                        "********************************************* APPCATION BEGIN(Main Begin)"
                        "*******************************************");
    // The environment and the heap are set before any other thread starts.
    kvos::UsePulseWithoutSharedMemory();
    kvos::KeepLargeBuffersMapped();
    ReplaceUpdater();
    SkipUnusedGLIntegration();
    // Qt takes the first thread that asks for its thread data for the main one: this one asks before the
    // threads below start, some of which use Qt.
    QThread::currentThread();
    // fontconfig reads its configuration on the first text laid out, a fifth of the work to the login
    // window; here it overlaps QApplication's connection to the display. After the environment is set.
    std::thread fontconfig([] { FcInit(); });
    // The remembered accounts the login window shows are read on a thread of their own meanwhile, without
    // Qt's SQL driver, which loads once the store is first used.
    EarlyAccountRead::start();
    // The protocol's descriptions too, which the login window's session would build on the GUI thread.
    std::thread messages([] { UserSelf::DescribeMessages(); });
    // The login window's first act is to watch for a compositing manager on an X connection of its own: it
    // connects meanwhile.
    kvos::CompositionWatch::prepare();
    // The first text a widget is given asks for the accessibility bridge, which Qt's display plugin opens
    // on the session bus (or tries to launch one where none runs), all on the GUI thread while the window
    // is built: the bus is connected here meanwhile, and the bridge finds it ready. Nobody waits for it.
    std::thread([] { QDBusConnection::sessionBus(); }).detach();
    // Without a display, one line says why (exit code 2).
    auto displayFailure = std::make_unique<DisplayFailureGuard>(argc, argv);
    QApplication app(argc, argv);
    displayFailure.reset();
    // Alive until the process ends: the crash filter calls into it, also after main returns.
    new MiniDumper(true);
    QApplication::setQuitOnLastWindowClosed(false);

    LogInit(0, 0, nullptr, nullptr);

    fontconfig.join();
    messages.join();
    // Qt opens every image format plugin at the first image read, asking each whether it reads the format:
    // here on a thread of its own while the login window is built up to its first image.
    std::thread imageFormats([] { QImageReader::supportedImageFormats(); });
    LoginForm login;
    login.show();
    imageFormats.join();
    // The IM SDK starts its thread here, once the window is on the screen: the login reaches IM only from
    // the event loop.
    InitIMModules();

    kvos::CreateNamedMutex("Vantrel.exe");

    // The live SDK probes the sound and camera devices, which the login window does not need: it starts
    // once the window is on the screen, before anything the user or the login does reaches it.
    g_pZegoSDK = CZegoSDKInterface::Instance();
    bool liveStarted = true;
    QTimer::singleShot(0, &app, [&liveStarted] {
        if (g_pZegoSDK && g_pZegoSDK->InitZego()) return;
        LogWrite(LOG_ERROR, "init zego sdk failed");
        liveStarted = false;
        QCoreApplication::exit(0);
    });

    app.exec();
    if (!liveStarted) return 0;
    UserSelf::Shutdown();

    CleanupIMModules();
    return 1;
}
