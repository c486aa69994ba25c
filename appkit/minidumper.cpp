#include "minidumper.h"

#include <atomic>
#include <cstring>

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
    // A failed write is dropped in silent mode, and no other mode is used.
    kvos::WriteCrashDump(dumper->m_dumpPath, ctx);
    kvos::TerminateProcess(0);
}
