#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "ccriticalsection.h"

// Merges the ten log buckets in time-stamp order and appends each line to the day's file.
class CWriteThread {
public:
    static constexpr int kBuckets = 10;
    static constexpr int kKeyLen = 24;  // 23 characters of time stamp and a NUL

    CWriteThread();
    ~CWriteThread();

    int Init(int sizeMb, const char* dir, const char* prefix);
    int Start();
    void Uninit();

    void AddLine(const char* line);
    bool Flush(int timeoutMs);

    // The file the next line of today goes to (for tests and diagnostics).
    std::string CurrentFileName() const { return m_fileName; }

private:
    using Bucket = std::multimap<std::string, char*>;

    void WriteLoop();
    int OpenDailyFile();
    int OpenFile();
    static int MakeDirs(char* path);

    Bucket m_buckets[kBuckets];
    CCriticalSection* m_locks[kBuckets] = {};
    char m_openDate[32] = {};
    char m_basePath[256] = {};
    char m_fileName[512] = {};
    std::string m_dir;
    FILE* m_file = nullptr;
    std::string m_lineDate = "1970-01-01";
    std::string m_prefix;
    std::atomic<bool> m_stop{false};

    std::thread m_thread;
    // Lines handed to AddLine and not yet written or given up; lets Flush wait for the writer.
    std::atomic<long> m_pending{0};
    std::mutex m_idleMutex;
    std::condition_variable m_idle;
    std::condition_variable m_wake;
};
