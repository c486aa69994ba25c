/*
 * Lines pass from the logging threads to one writer thread through ten separately locked buckets.
 * AddLine stores a copy under its time stamp; WriteLoop holds the earliest key of each filled
 * bucket in a small map, writes the lowest and then looks at that bucket again. Init must come
 * first, since it creates the locks that both sides use, then Start. Uninit discards what is still
 * queued, so Flush has to be called before it if those lines matter.
 */
#include "cwritethread.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "threadstart.h"

namespace {

void TodayText(char* out, size_t size) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(out, size, "%Y-%m-%d", &local);
}

}  // namespace

CWriteThread::CWriteThread() = default;

CWriteThread::~CWriteThread() { Uninit(); }

// A null or empty dir or prefix leaves the current value. The size is not used.
int CWriteThread::Init(int /*sizeMb*/, const char* dir, const char* prefix) {
    if (dir && *dir) m_dir = dir;
    if (prefix && *prefix) m_prefix = prefix;
    for (auto& lock : m_locks) lock = new CCriticalSection;
    return OpenDailyFile();
}

int CWriteThread::Start() {
    try {
        m_thread = StartThread(&CWriteThread::WriteLoop, this);
    } catch (...) {
        return -1;
    }
    return 0;
}

// The thread is joined before buckets, locks and file are released, because it uses them all. The
// destructor calls this again after an explicit call, so every step tolerates finding its work
// done.
void CWriteThread::Uninit() {
    m_stop = true;
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    for (int b = 0; b < kBuckets; ++b) {
        for (auto& entry : m_buckets[b]) delete[] entry.second;
        m_buckets[b].clear();
        delete m_locks[b];
        m_locks[b] = nullptr;
    }
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
}

void CWriteThread::AddLine(const char* line) {
    size_t len = strlen(line);
    char* copy = new char[len + 1];
    memcpy(copy, line, len + 1);

    char key[kKeyLen] = {};
    // A shorter line leaves zero bytes at the end of the key. Keys compare byte by byte, which is
    // time order as long as stamps have a fixed width.
    memcpy(key, line, len < 23 ? len : 23);
    std::string keyText(key, kKeyLen);

    int start = 0;
    // The bucket is the last digit of the stamp: "457" gives 7. Other characters may give a
    // negative result, which the next line turns into 0.
    if (len >= 23) start = ((line[20] - '0') * 100 + (line[21] - '0') * 10 + (line[22] - '0')) % 10;
    if (start < 0 || start >= kBuckets) start = 0;

    // Counted before the line is visible to the writer; otherwise the writer could finish it first
    // and take the count below zero.
    ++m_pending;
    // A busy bucket is passed over for the next one, since the merge orders lines across all of
    // them. After finding bucket 9 busy, the caller sleeps before going on from 0.
    for (int b = start;; b = (b + 1) % kBuckets) {
        if (m_locks[b]->TryLock()) {
            m_buckets[b].emplace(keyText, copy);  // after any equal keys
            m_locks[b]->Unlock();
            return;
        }
        if (b == kBuckets - 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Returns false if lines are still pending when the time runs out.
bool CWriteThread::Flush(int timeoutMs) {
    m_wake.notify_all();
    std::unique_lock<std::mutex> guard(m_idleMutex);
    return m_idle.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_pending == 0; });
}

void CWriteThread::WriteLoop() {
    // Holds at most one entry per bucket; taken[b] is true while bucket b has one.
    std::multimap<std::string, int> merge;
    bool taken[kBuckets] = {};

    while (!m_stop) {
        for (int b = 0; b < kBuckets; ++b) {
            if (taken[b]) continue;
            m_locks[b]->Lock();
            if (!m_buckets[b].empty()) {
                merge.emplace(m_buckets[b].begin()->first, b);
                taken[b] = true;
            }
            m_locks[b]->Unlock();
        }
        if (merge.empty()) {
            std::unique_lock<std::mutex> guard(m_idleMutex);
            // AddLine does not signal, so new lines are found when these 100 ms run out. Flush and
            // Uninit cut the wait short.
            m_wake.wait_for(guard, std::chrono::milliseconds(100));
            continue;
        }

        auto first = merge.begin();
        int b = first->second;
        m_locks[b]->Lock();
        // The front is read again under the lock, as AddLine may have put an earlier line there
        // since the key was noted.
        auto lineIt = m_buckets[b].begin();
        char* line = lineIt->second;

        bool ready = true;
        // The line's date only triggers the reopening; the file is named after the current day.
        if (!m_file || strncmp(line, m_lineDate.c_str(), 10) != 0) {
            if (OpenDailyFile() != 0) {
                printf("Get New Dir File Fail£¡\n");
                ready = false;
            } else {
                m_lineDate.assign(line, strnlen(line, 10));
                if (OpenFile() != 0) {
                    printf("Open New File Fail£¡\n");
                    ready = false;
                }
            }
        }
        if (!ready) {
            m_locks[b]->Unlock();
            // The line stays queued; wait before trying the directory or file again.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }

        if (fprintf(m_file, "%s\n", line) <= 0) printf("%s\n", line);
        // Flushed line by line, so a crash loses no line already written.
        fflush(m_file);

        delete[] line;
        m_buckets[b].erase(lineIt);
        merge.erase(first);
        taken[b] = false;
        m_locks[b]->Unlock();

        if (--m_pending == 0) {
            // Flush holds this mutex from its check until it waits, so taking it here keeps the
            // signal from falling between the two.
            std::lock_guard<std::mutex> guard(m_idleMutex);
            m_idle.notify_all();
        }
    }
}

int CWriteThread::OpenDailyFile() {
    char today[32];
    TodayText(today, sizeof today);
    if (strcmp(today, m_openDate) == 0 && m_file) return 0;

    std::string dirPart = m_dir.empty() ? std::string("./Log") : m_dir;
    int n = m_prefix.empty()
                ? snprintf(m_basePath, sizeof m_basePath, "%s/%s", dirPart.c_str(), today)
                : snprintf(m_basePath, sizeof m_basePath, "%s/%s-%s", dirPart.c_str(), m_prefix.c_str(), today);
    // snprintf returns the length it needed, so a path cut short is refused instead of used.
    if (n < 0 || n >= static_cast<int>(sizeof m_basePath)) {
        m_basePath[0] = '\0';
        printf("Get Dir Fail!\n");
        return -1;
    }
    char path[sizeof m_basePath];
    memcpy(path, m_basePath, sizeof path);
    if (MakeDirs(path) != 0) {
        printf("Get Dir Fail!\n");
        return -1;
    }
    if (OpenFile() != 0) {
        printf("Get File Point Fail!\n");
        return -1;
    }
    // Set last, so after a failure the next call tries again.
    memcpy(m_openDate, today, sizeof m_openDate);
    return 0;
}

int CWriteThread::OpenFile() {
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    snprintf(m_fileName, sizeof m_fileName, "%s.log", m_basePath);
    m_file = fopen(m_fileName, "at+");
    if (!m_file) {
        printf("Open File [%s] Fail!\n", m_fileName);
        return -1;
    }
    fseek(m_file, 0, SEEK_END);
    (void)ftell(m_file);
    return 0;
}

// Creates each folder that is followed by a separator, cutting the string there for a moment. For
// "./Log/app" that is "." and "./Log"; "app" is left alone, as it becomes the file's name. The
// buffer is changed, hence the caller's copy.
int CWriteThread::MakeDirs(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/' && *p != '\\') continue;
        *p = '\0';
        // Another process may create the same directory at the same moment: only a non-directory fails.
        struct stat info;
        if (stat(path, &info) != 0 && mkdir(path, 0755) != 0 && errno != EEXIST) return -1;
        if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
        *p = '/';
    }
    size_t len = strlen(path);
    if (len > 1 && path[len - 1] == '/') path[len - 1] = '\0';
    return 0;
}
