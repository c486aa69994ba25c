/*
 * Catches fatal signals and uncaught exceptions, hands the crash to one filter and ends the
 * process. InstallCrashFilter does the work that may allocate or query the system in advance and
 * leaves the results in static storage, since a handler may find the heap locked or broken.
 * Signals and std::terminate meet in Dispatch, which runs the filter once; the filter can call the
 * dump and path functions here to record the crash.
 */
#include "crashdump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cstring>
#include <exception>

#include "userfiles.h"

namespace kvos {
namespace {

// Atomic because a handler can run on any thread, at any moment.
std::atomic<CrashFilter> g_filter{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_handling{false};
char g_dumpFolder[4096];
std::atomic<bool> g_dumpFolderSet{false};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Small async-signal-safe writers.
void Put(int fd, const char* text) {
    // write may take only part of the text, so it goes on from there; on an error the rest is
    // dropped, as a handler can do little about it.
    size_t len = strlen(text);
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n <= 0) return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

// Fixed width, highest digit first: i = 0 shifts by 60 bits, i = 15 by 0, so 0x2a gives 14 zeros
// and then 2a. The buffer holds 2 + 16 digits and the terminator.
void PutHex(int fd, unsigned long long value) {
    char buf[19] = "0x";
    for (int i = 0; i < 16; ++i) buf[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
    buf[18] = '\0';
    Put(fd, buf);
}

// Digits are filled in from the end. Negating as unsigned keeps the smallest long long from
// overflowing.
void PutDec(int fd, long long value) {
    char buf[24];
    int pos = sizeof buf - 1;
    buf[pos] = '\0';
    bool negative = value < 0;
    unsigned long long v = negative ? -static_cast<unsigned long long>(value) : value;
    do {
        buf[--pos] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && pos > 1);
    if (negative) buf[--pos] = '-';
    Put(fd, buf + pos);
}

void Dispatch(const CrashContext& ctx) {
    // One writer only: a second crashing thread waits for the first to end the process.
    if (g_handling.exchange(true)) {
        // pause returns after a handled signal, hence the loop.
        for (;;) pause();
    }
    CrashFilter filter = g_filter.load();
    if (filter) filter(ctx);
    // Reached when there is no filter or it returned.
    TerminateProcess(CrashExitCode(ctx));
}

void OnSignal(int sig, siginfo_t* info, void* uc) {
    CrashContext ctx;
    ctx.signal = sig;
    ctx.faultAddress = info ? info->si_addr : nullptr;
    ctx.ucontext = uc;
    Dispatch(ctx);
}

void OnTerminate() {
    // The defaults mean signal 0 and no ucontext, so a dump of this crash has no registers.
    CrashContext ctx;
    Dispatch(ctx);
}

}  // namespace

bool InstallCrashFilter(CrashFilter filter) {
    // The exchange lets exactly one caller through, even when two threads install at once.
    if (g_installed.exchange(true)) return false;
    // Set before the handlers below, so the first signal already finds it.
    g_filter = filter;

    // Asking the file system and the environment is no work for a signal handler.
    const QByteArray folder = QFile::encodeName(UserFileFolder(QString())) + '/';
    // Strictly less leaves room for the terminator. A longer path leaves the flag unset, and
    // CrashDumpFolder then returns false.
    if (size_t(folder.size()) < sizeof g_dumpFolder) {
        memcpy(g_dumpFolder, folder.constData(), size_t(folder.size()) + 1);
        g_dumpFolderSet = true;
    }

    // Load the unwinder now: the first backtrace() may allocate, which a signal handler must not.
    void* warm[2];
    backtrace(warm, 2);

    // After a stack overflow the normal stack has no room for a handler. The memory is static
    // because it stays in use after this call; sigaltstack registers it for the calling thread.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
    std::set_terminate(OnTerminate);
    return true;
}

bool WriteCrashDump(const char* path, const CrashContext& ctx) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;

    Put(fd, "Kelvora crash dump\nsignal: ");
    PutDec(fd, ctx.signal);
    Put(fd, ctx.signal == 0 ? " (uncaught exception)\n" : "\n");
    Put(fd, "fault address: ");
    PutHex(fd, reinterpret_cast<unsigned long long>(ctx.faultAddress));
    Put(fd, "\npid: ");
    PutDec(fd, getpid());
    Put(fd, "\n");

#if defined(__x86_64__)
    if (ctx.ucontext) {
        // In the order of glibc's gregs indices, which start at REG_R8; the loop count must match
        // this list.
        static const char* const names[] = {"r8",  "r9",  "r10", "r11", "r12",    "r13", "r14",
                                            "r15", "rdi", "rsi", "rbp", "rbx",    "rdx", "rax",
                                            "rcx", "rsp", "rip", "efl", "csgsfs", "err", "trapno"};
        const auto* uc = static_cast<const ucontext_t*>(ctx.ucontext);
        Put(fd, "registers:\n");
        for (int i = 0; i < 21; ++i) {
            Put(fd, "  ");
            Put(fd, names[i]);
            Put(fd, " = ");
            PutHex(fd, static_cast<unsigned long long>(uc->uc_mcontext.gregs[i]));
            Put(fd, "\n");
        }
    }
#endif

    Put(fd, "backtrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    // Writes straight to the file, whereas backtrace_symbols would allocate.
    backtrace_symbols_fd(frames, count, fd);

    Put(fd, "maps:\n");
    // The load addresses let the raw backtrace addresses be turned into offsets within each
    // library.
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(maps, buf, sizeof buf)) > 0) {
            if (write(fd, buf, static_cast<size_t>(n)) != n) break;
        }
        close(maps);
    }
    close(fd);
    return true;
}

bool CrashDumpFolder(char* dir, size_t dirSize) {
    if (!g_dumpFolderSet.load()) return false;
    const size_t len = strlen(g_dumpFolder);
    if (len >= dirSize) return false;
    memcpy(dir, g_dumpFolder, len + 1);
    return true;
}

bool ExecutablePath(char* dir, size_t dirSize, char* name, size_t nameSize) {
    char path[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
    if (len <= 0) return false;
    path[len] = '\0';
    const char* slash = strrchr(path, '/');
    if (!slash) return false;
    // Counts the slash: "/opt/app/run" gives 9 for "/opt/app/", and the name is "run".
    size_t dirLen = static_cast<size_t>(slash - path) + 1;
    size_t nameLen = strlen(slash + 1);
    if (dirLen >= dirSize || nameLen >= nameSize) return false;
    memcpy(dir, path, dirLen);
    dir[dirLen] = '\0';
    memcpy(name, slash + 1, nameLen + 1);
    return true;
}

void TerminateProcess(int code) { _exit(code); }

// SIGSEGV, 11 on Linux, gives 139; an uncaught exception gives 128 + 6 = 134.
int CrashExitCode(const CrashContext& ctx) { return 128 + (ctx.signal ? ctx.signal : SIGABRT); }

const char* CrashName(const CrashContext& ctx) {
    switch (ctx.signal) {
        case 0:
            return "uncaught exception";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

}  // namespace kvos
