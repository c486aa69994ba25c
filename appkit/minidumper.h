#pragma once

#include <ctime>

#include "crashdump.h"

// Turns a crash (fatal signal or uncaught exception) into "<exe dir><exe name>.<unix time>.dmp"
// beside the executable (or in the user's data folder where the executable's folder cannot be written:
// userfiles.h), says so in one line with the signal and the dump's path on stderr and in the log, then ends
// the process with 128 + the signal, as a shell reports a death by it. Only the first dumper of a process
// takes effect. Keep it alive until the process ends: the crash filter calls into it.
class MiniDumper {
public:
    explicit MiniDumper(bool silent);
    virtual ~MiniDumper();

    static MiniDumper* Current();

protected:
    virtual void MakeDumpFileName();
    virtual const void* GetUserStreams();
    virtual const wchar_t* GetReasonText();

    static void UnhandledExceptionFilter(const kvos::CrashContext& ctx);

    const kvos::CrashContext* m_exceptionPointers = nullptr;
    long long m_crashTime = 0;
    char m_dumpPath[4096] = {};
    char m_exeDir[4096] = {};
    char m_exeName[256] = {};
    bool m_silent = true;
};
