/*
 * Puts a time stamp and a level before each printf-style message and hands the line to the
 * process's CLog. Until LogInit has published that log in g_log, LogWrite passes messages to
 * KeepForTheStart, which stores them in g_early; LogInit then replays them through LogWrite. The
 * level bound and the log pointer are atomics, while g_earlyMutex guards the stored lines and
 * their dropped count.
 */
#include "log.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "clog.h"

namespace {
// 0 lets every named level through until LogInit sets the bound, so early lines are filtered at
// their replay.
std::atomic<int> g_minLevel{0};
std::atomic<CLog*> g_log{nullptr};

// Lines written before the log starts, kept for it; a process whose log never starts keeps a bounded few.
std::mutex g_earlyMutex;
std::vector<std::pair<int, std::string>> g_early;
size_t g_earlyDropped = 0;
constexpr size_t kEarlyLines = 1000;

void FlushAtExit() { LogFlush(); }

// A message is cut to one byte less than this.
constexpr size_t kMessageBytes = 1536;

size_t Append(char* to, const char* text) {
    const size_t length = strlen(text);
    memcpy(to, text, length);
    return length;
}
}  // namespace

const char* LogLevelName(int level) {
    switch (level) {
        case LOG_DEBUG:
            return "DEBUG";
        case LOG_NOTE:
            return "NOTE";
        case LOG_MSG:
            return "MSG";
        case LOG_WARMING:
            return "WARMING";
        case LOG_ERROR:
            return "ERROR";
        default:
            return nullptr;
    }
}

bool LogInit(int minLevel, int sizeMb, const char* dir, const char* prefix) {
    g_minLevel = minLevel;
    CLog* log = CLog::GetInstance(sizeMb, dir, prefix);
    if (!log) {
        printf("init log service failed!\n");
        fflush(stdout);
        return false;
    }
    // g_log is published before the swap below: KeepForTheStart looks at it under the same mutex,
    // so a line is either stored in time to be swapped out or written directly. The exchange gives
    // null only the first time, so the exit handler is registered once.
    if (!g_log.exchange(log)) atexit(FlushAtExit);
    std::vector<std::pair<int, std::string>> early;
    size_t dropped;
    {
        std::lock_guard<std::mutex> lock(g_earlyMutex);
        early.swap(g_early);
        dropped = g_earlyDropped;
        g_earlyDropped = 0;
    }
    // Stored messages are already formatted; used as the format itself, a percent sign in one
    // would be read as a conversion. Their stamps show the time of this replay.
    for (const auto& line : early) LogWrite(line.first, "%s", line.second.c_str());
    if (dropped > 0) LogWrite(LOG_WARMING, "%zu more lines before the log started were dropped", dropped);
    return true;
}

namespace {
void KeepForTheStart(int level, const char* format, va_list args) {
    char message[kMessageBytes];
    vsnprintf(message, sizeof message, format, args);
    {
        std::lock_guard<std::mutex> lock(g_earlyMutex);
        if (!g_log.load()) {
            if (g_early.size() < kEarlyLines)
                g_early.emplace_back(level, message);
            else
                ++g_earlyDropped;
            return;
        }
    }
    LogWrite(level, "%s", message);  // the log started meanwhile
}
}  // namespace

void LogWrite(int level, const char* format, ...) {
    if (level < g_minLevel) return;
    const char* name = LogLevelName(level);
    if (!name) return;
    CLog* log = g_log.load();
    if (!log) {
        va_list args;
        va_start(args, format);
        KeepForTheStart(level, format, args);
        va_end(args);
        return;
    }

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The date and time change once a second: each thread formats them only then.
    thread_local time_t stampSecond = -1;
    thread_local char stamp[32];
    thread_local size_t stampLength = 0;
    if (tv.tv_sec != stampSecond) {
        struct tm local;
        localtime_r(&tv.tv_sec, &local);
        const int n = snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        stampLength = std::min<size_t>(n > 0 ? n : 0, sizeof stamp - 1);
        stampSecond = tv.tv_sec;
    }

    // Stamp, level and message are put together in place: one formatting pass, no copy of the message.
    char line[sizeof stamp + 16 + kMessageBytes];
    // Room in the worst case: 31 bytes of stamp, 3 digits, 3 and 4 for the separators and 7 for
    // WARMING make 48, and the message's 1536 then fill the buffer's 32 + 16 + 1536 exactly. A
    // longer level name needs a larger buffer.
    size_t at = stampLength;
    memcpy(line, stamp, at);
    // 45678 microseconds give 45 and the digits 0, 4, 5.
    const int ms = static_cast<int>(tv.tv_usec / 1000);
    line[at++] = static_cast<char>('0' + ms / 100);
    line[at++] = static_cast<char>('0' + ms / 10 % 10);
    line[at++] = static_cast<char>('0' + ms % 10);
    at += Append(line + at, " | ");
    at += Append(line + at, name);
    at += Append(line + at, " |  ");

    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line + at, kMessageBytes, format, args);
    va_end(args);
    // vsnprintf returns the length the whole message would need: 2000 is cut to the 1535
    // characters really stored, and a negative result counts as 0.
    at += std::min<size_t>(n > 0 ? n : 0, kMessageBytes - 1);
    line[at] = '\0';

    if (level >= g_minLevel) log->Write(line, at);
}

bool LogFlush(int timeoutMs) {
    CLog* log = g_log.load();
    return !log || log->Flush(timeoutMs);
}
