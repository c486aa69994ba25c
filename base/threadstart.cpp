#include "threadstart.h"

#include <signal.h>
#include <sys/mman.h>

#include <QVariant>

namespace {

// Room for the crash handler's backtrace and file writing, also in a sanitizer build.
constexpr size_t kCrashStackSize = 64 * 1024;

struct CrashStack {
    void* memory = nullptr;
    ~CrashStack() {
        if (!memory) return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, kCrashStackSize);
    }
};

thread_local CrashStack t_crashStack;

}  // namespace

void EnsureCrashStack() {
    if (t_crashStack.memory) return;
    stack_t current{};
    // One set up by someone else (the dumper on the main thread, a sanitizer) stays theirs.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* memory = mmap(nullptr, kCrashStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kCrashStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kCrashStackSize);
        return;
    }
    t_crashStack.memory = memory;
}

void StartQThread(QThread* thread, QThread::Priority priority) {
    // started() is emitted on the new thread before run(); connect once however often it is restarted.
    static const char kConnected[] = "kvCrashStackConnected";
    if (!thread->property(kConnected).toBool()) {
        thread->setProperty(kConnected, true);
        QObject::connect(thread, &QThread::started, &EnsureCrashStack);
    }
    thread->start(priority);
}
