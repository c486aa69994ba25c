#include "minidumper.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "log.h"

namespace {
std::atomic<MiniDumper*> g_current{nullptr};

// Appends text to a fixed buffer without allocating (runs inside the crash handler).
void Append(char* buf, size_t size, const char* text) {
    size_t len = strlen(buf);
    size_t add = strlen(text);
    if (len + add >= size) add = size - len - 1;
    memcpy(buf + len, text, add);
    buf[len + add] = '\0';
}

std::atomic<int> g_exitCode{1};

void EndNow(int) { kvos::TerminateProcess(g_exitCode.load()); }

// The line goes to the log through its writer thread, which the crash may hold up (a lock of the log's or
// the allocator's held by the crashed thread): after a few seconds the process ends without it.
void LogCrashLine(const char* line, int exitCode) {
    g_exitCode = exitCode;
    struct sigaction action {};
    action.sa_handler = EndNow;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(3);
    LogWrite(LOG_ERROR, "%s", line);
    LogFlush(2000);
}
}  // namespace

MiniDumper::MiniDumper(bool silent) {
    MiniDumper* expected = nullptr;
    if (!g_current.compare_exchange_strong(expected, this)) return;
    m_silent = silent;
    kvos::InstallCrashFilter(&MiniDumper::UnhandledExceptionFilter);
}

MiniDumper::~MiniDumper() {
    // A crash after this dumper is gone must not call into freed memory.
    MiniDumper* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

MiniDumper* MiniDumper::Current() { return g_current.load(); }

void MiniDumper::MakeDumpFileName() {
    char stamp[24];
    int pos = sizeof stamp - 1;
    stamp[pos] = '\0';
    long value = static_cast<long>(m_crashTime);  // a 32-bit number where long is 32 bits
    do {
        stamp[--pos] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && pos > 0);

    m_dumpPath[0] = '\0';
    Append(m_dumpPath, sizeof m_dumpPath, m_exeDir);
    Append(m_dumpPath, sizeof m_dumpPath, m_exeName);
    Append(m_dumpPath, sizeof m_dumpPath, ".");
    Append(m_dumpPath, sizeof m_dumpPath, stamp + pos);
    Append(m_dumpPath, sizeof m_dumpPath, ".dmp");
}

const void* MiniDumper::GetUserStreams() { return nullptr; }

const wchar_t* MiniDumper::GetReasonText() { return L""; }

void MiniDumper::UnhandledExceptionFilter(const kvos::CrashContext& ctx) {
    MiniDumper* dumper = g_current.load();
    if (!dumper) return;  // the default handling follows: the process still ends
    dumper->m_crashTime = static_cast<long long>(time(nullptr));
    dumper->m_exceptionPointers = &ctx;
    if (!kvos::ExecutablePath(dumper->m_exeDir, sizeof dumper->m_exeDir, dumper->m_exeName,
                              sizeof dumper->m_exeName)) {
        dumper->m_exeDir[0] = '\0';
        memcpy(dumper->m_exeName, "unknown", 8);
    }
    // Beside the executable unless this user cannot write there (decided at start-up).
    kvos::CrashDumpFolder(dumper->m_exeDir, sizeof dumper->m_exeDir);
    dumper->MakeDumpFileName();
    dumper->GetReasonText();
    dumper->GetUserStreams();
    const bool written = kvos::WriteCrashDump(dumper->m_dumpPath, ctx);

    // "Vantrel: crashed (SIGSEGV, signal 11); its dump: <path>", on stderr and in the log.
    char number[4] = {char('0' + ctx.signal / 10 % 10), char('0' + ctx.signal % 10), '\0'};
    char line[sizeof dumper->m_dumpPath + 512] = {};
    Append(line, sizeof line, dumper->m_exeName);
    Append(line, sizeof line, ": crashed (");
    Append(line, sizeof line, kvos::CrashName(ctx));
    if (ctx.signal) {
        Append(line, sizeof line, ", signal ");
        Append(line, sizeof line, number[0] == '0' ? number + 1 : number);
    }
    Append(line, sizeof line, written ? "); its dump: " : "); no dump could be written to ");
    Append(line, sizeof line, dumper->m_dumpPath);
    Append(line, sizeof line, "\n");
    const ssize_t said = write(STDERR_FILENO, line, strlen(line));
    (void)said;  // without a stderr the log still has it
    line[strlen(line) - 1] = '\0';
    const int code = kvos::CrashExitCode(ctx);
    LogCrashLine(line, code);
    kvos::TerminateProcess(code);
}
