#pragma once

#include <cstddef>

namespace kvos {

// What the crash handler knows of a crash. Everything here is usable from a signal handler.
struct CrashContext {
    int signal = 0;  // 0 for an uncaught C++ exception (std::terminate)
    void* faultAddress = nullptr;
    void* ucontext = nullptr;  // ucontext_t* of the signal, or null
};

// Called once, on the crashing thread, with other crashing threads held back. Must be async-signal-safe
// and should end the process itself; if it returns, the process ends with CrashExitCode.
using CrashFilter = void (*)(const CrashContext& ctx);

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT (on an alternate stack) and std::terminate.
// Only the first call takes effect; returns false for later calls.
bool InstallCrashFilter(CrashFilter filter);

// Writes the dump file: signal, fault address, registers, backtrace and memory maps. Async-signal-safe.
// Creates the file anew, 0600 (replacing one of the same name). Returns false when nothing could be written.
bool WriteCrashDump(const char* path, const CrashContext& ctx);

// The folder dumps go to, with its trailing '/': beside the executable when this user can write there, else
// the user's data folder (userfiles.h). Decided when the filter is installed, so the handler only copies it.
// Async-signal-safe; false before InstallCrashFilter.
bool CrashDumpFolder(char* dir, size_t dirSize);

// The running executable's directory (with its trailing '/') and file name. Async-signal-safe.
bool ExecutablePath(char* dir, size_t dirSize, char* name, size_t nameSize);

// Ends the process at once, without running exit handlers.
[[noreturn]] void TerminateProcess(int code);

// The exit code a crash ends with: 128 + the signal, as a shell reports a death by that signal (an uncaught
// exception counts as SIGABRT, which std::terminate would have raised).
int CrashExitCode(const CrashContext& ctx);

// The signal's short name ("SIGSEGV"), or "uncaught exception" for 0. Async-signal-safe.
const char* CrashName(const CrashContext& ctx);

}  // namespace kvos
