// The loader behind the stand-ins that lazystubs.sh writes: at the first call of a library's function, that
// library is opened and the slots of its functions are pointed at them; the call then goes on. A library or
// function that cannot be had ends the program with the loader's reason, as the dynamic linker would have at
// the start, never through the crash handler.
#include "lazylibraries.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "log.h"

extern "C" {
extern void* kv_lazy_slots[];
extern const char* const kv_lazy_names[];
extern const int kv_lazy_library_of[];
extern const char* const kv_lazy_libraries[];
extern const char* const kv_lazy_files[];
void* kv_lazy_resolve(long index);
}

namespace {
std::atomic<bool> g_failing{false};

// A window on the screen, which the message box goes over; null when none.
QWidget* WindowShown() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) return window;
    return nullptr;
}

[[noreturn]] void End() {
    LogFlush();
    std::_Exit(kExitLibraryMissing);
}

// Says why on stderr and in the log, and in a message box on the GUI thread where a window shows, then
// ends the program. A thread that fails after the first waits for it to end the program.
[[noreturn]] void EndWithout(const std::string& why) {
    if (g_failing.exchange(true))
        for (;;) pause();
    LogWrite(LOG_ERROR, "%s", why.c_str());
    std::fprintf(stderr, "Vantrel: %s\n", why.c_str());
    QWidget* shown = WindowShown();
    if (!shown) End();
    const QString text =
        QString::fromUtf8("程序库缺失或损坏，Vantrel 无法继续运行：\n%1").arg(QString::fromStdString(why));
    static std::atomic<bool> told{false};
    auto tell = [text, over = QPointer<QWidget>(shown)] {
        told = true;
        QMessageBox::critical(over, "Vantrel", text);
        End();
    };
    if (QThread::currentThread() == qApp->thread()) tell();
    // The GUI thread shows it and ends the program once the user has read it; one that does not come to it in
    // time leaves the program to end unshown.
    QMetaObject::invokeMethod(qApp, tell, Qt::QueuedConnection);
    for (int waited = 0; !told && waited < 100; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (told)
        for (;;) pause();
    End();
}

std::string Reason(const char* what, const char* name) {
    const char* error = dlerror();
    return std::string(what) + " " + name + (error ? std::string(": ") + error : std::string());
}

bool ElfFileThere(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[4] = {};
    const bool elf = read(fd, magic, sizeof magic) == sizeof magic && memcmp(magic, "\177ELF", 4) == 0;
    close(fd);
    return elf;
}
}  // namespace

bool LazyLibrariesLoadable() {
    for (int library = 0; kv_lazy_libraries[library]; ++library) {
        if (ElfFileThere(kv_lazy_files[library])) continue;
        // Not where it was: perhaps elsewhere on the loader's path, which only the loader knows.
        if (dlopen(kv_lazy_libraries[library], RTLD_LAZY | RTLD_GLOBAL)) continue;
        const std::string why = Reason("cannot load", kv_lazy_libraries[library]);
        LogWrite(LOG_ERROR, "%s", why.c_str());
        LogFlush();
        std::fprintf(stderr, "Vantrel: %s\n", why.c_str());
        return false;
    }
    return true;
}

void* kv_lazy_resolve(long index) {
    static std::mutex mutex;
    static std::map<int, void*> opened;
    const int library = kv_lazy_library_of[index];
    std::string why;
    {
        std::lock_guard<std::mutex> lock(mutex);
        void*& handle = opened[library];
        if (!handle) {
            handle = dlopen(kv_lazy_libraries[library], RTLD_NOW | RTLD_GLOBAL);
            if (handle) {
                for (long i = 0; kv_lazy_names[i]; ++i)
                    if (kv_lazy_library_of[i] == library)
                        if (void* function = dlsym(handle, kv_lazy_names[i]))
                            __atomic_store_n(&kv_lazy_slots[i], function, __ATOMIC_RELEASE);
                LogWrite(LOG_DEBUG, "%s loaded at the first call of one of its functions",
                         kv_lazy_libraries[library]);
            } else {
                why = Reason("cannot load", kv_lazy_libraries[library]);
            }
        }
        // A slot left as it was leads back here: the library lacks that function.
        if (handle)
            if (void* function = dlsym(handle, kv_lazy_names[index])) return function;
        if (why.empty())
            why = Reason("no function", kv_lazy_names[index]) + " in " + kv_lazy_libraries[library];
    }
    EndWithout(why);
}
