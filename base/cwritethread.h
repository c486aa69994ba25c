#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ccriticalsection.h"

// Merges the ten log buckets in time-stamp order and appends each line to the day's file. The queued
// lines are bounded: over the bound a producer waits for the writer rather than growing memory.
class CWriteThread {
public:
    static constexpr int kBuckets = 10;
    static constexpr int kKeyLen = 24;  // 23 characters of time stamp and a NUL

    CWriteThread();
    ~CWriteThread();

    int Init(int sizeMb, const char* dir, const char* prefix);
    int Start();
    void Uninit();

    void AddLine(const char* line) { AddLine(line, strlen(line)); }
    void AddLine(const char* line, size_t len);
    bool Flush(int timeoutMs);

    static constexpr size_t kDefaultQueueLimit = 2u << 20;
    // Before Start. A line longer than the bound still goes in when nothing else is queued.
    void SetQueueLimit(size_t bytes) { m_queueLimit = bytes; }
    // For tests and diagnostics.
    size_t QueuedBytes() const { return m_queuedBytes; }
    int WaitingProducers() const { return m_waitingProducers; }

    // The file the next line of today goes to (for tests and diagnostics).
    std::string CurrentFileName() const { return m_fileName; }

private:
    // Queued lines lie back to back in blocks of this size, each as its length and its text with the line
    // end; a longer line gets a block of its own.
    static constexpr size_t kBlockBytes = 32 * 1024;
    // Written blocks a bucket keeps for its next lines, so a line costs no allocation once running.
    static constexpr size_t kSpareBlocks = 2;

    struct Block {
        std::vector<char> data;
        size_t used = 0;
    };
    using Blocks = std::vector<std::unique_ptr<Block>>;
    struct Bucket {
        Blocks filled;  // in order of arrival
        Blocks spare;
    };
    // Writer side: one bucket's lines taken out, sorted by key.
    struct LineRef {
        const char* text;
        size_t length;  // with the line end
        size_t arrival;
    };
    static constexpr size_t kKeptLineRefs = 4096;  // more is given back once written, after a burst
    static constexpr size_t kWriteBatch = 64 * 1024;
    static constexpr std::chrono::milliseconds kPassPause{2};
    struct Taken {
        Blocks blocks;
        std::vector<LineRef> lines;
        size_t next = 0;  // the first line not written yet
    };

    // Orders by the line's key: its first 23 characters, padded with NUL.
    static int CompareKeys(const LineRef& x, const LineRef& y);

    void WriteLoop();
    bool TakeBuckets(Taken* taken, Blocks& release);
    // Indexes and orders the lines of one taken bucket.
    void IndexBucket(Taken& mine);
    bool WriteTaken(Taken* taken);
    bool WriteLine(const char* text, size_t length);
    void WriteBatch();
    void PauseAfterWrite();
    void WaitForWork();
    void WaitForRoom(size_t need);
    void Wake();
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
    std::vector<char> m_batch;  // lines of this pass not written yet (writer thread)
    std::string m_lineDate = "1970-01-01";
    std::string m_prefix;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};  // only a running writer makes room

    // Bytes of lines queued and not yet given back by the writer.
    size_t m_queueLimit = kDefaultQueueLimit;
    std::atomic<size_t> m_queuedBytes{0};
    std::atomic<int> m_waitingProducers{0};
    std::mutex m_roomMutex;
    std::condition_variable m_room;

    std::thread m_thread;
    // Flush waits for a pass that began after it and found nothing queued.
    std::mutex m_idleMutex;
    std::condition_variable m_idle;
    std::condition_variable m_wake;
    bool m_wakeAsked = false;
    std::atomic<bool> m_idleWriter{false};  // the writer waits on empty buckets
    unsigned long m_passesBegun = 0;
    unsigned long m_emptyPass = 0;  // the number of the latest pass that found nothing to write
};
