#include "log.h"

#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "clog.h"

namespace {
std::atomic<int> g_minLevel{0};
std::atomic<CLog*> g_log{nullptr};

std::mutex g_earlyMutex;
std::vector<std::pair<int, std::string>> g_early;

void FlushAtExit() { LogFlush(); }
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
    if (!g_log.exchange(log)) atexit(FlushAtExit);
    std::vector<std::pair<int, std::string>> early;
    {
        std::lock_guard<std::mutex> lock(g_earlyMutex);
        early.swap(g_early);
    }
    for (const auto& line : early) LogWrite(line.first, "%s", line.second.c_str());
    return true;
}

void LogWrite(int level, const char* format, ...) {
    if (level < g_minLevel) return;
    const char* name = LogLevelName(level);
    if (!name) return;

    char message[1536];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    char line[2048];
    snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d | %s |  %s", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(tv.tv_usec / 1000), name, message);

    CLog* log = g_log.load();
    if (log && level >= g_minLevel) log->Write(line);
}

void LogWriteWhenStarted(int level, const char* format, ...) {
    char message[1536];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> lock(g_earlyMutex);
        if (!g_log.load()) {
            g_early.emplace_back(level, message);
            return;
        }
    }
    LogWrite(level, "%s", message);
}

bool LogFlush(int timeoutMs) {
    CLog* log = g_log.load();
    return !log || log->Flush(timeoutMs);
}
