#include "cwritethread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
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
    m_running = true;
    return 0;
}

void CWriteThread::Uninit() {
    {
        std::lock_guard<std::mutex> guard(m_idleMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
    {
        // No writer makes room any more: waiting producers go on.
        std::lock_guard<std::mutex> guard(m_roomMutex);
    }
    m_room.notify_all();
    for (int b = 0; b < kBuckets; ++b) {
        m_buckets[b] = Bucket();
        delete m_locks[b];
        m_locks[b] = nullptr;
    }
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
}

void CWriteThread::AddLine(const char* line, size_t len) {
    const size_t need = sizeof len + len + 1;

    int start = 0;
    if (len >= 23) start = ((line[20] - '0') * 100 + (line[21] - '0') * 10 + (line[22] - '0')) % 10;
    if (start < 0 || start >= kBuckets) start = 0;

    WaitForRoom(need);
    for (int b = start, tries = 1;; b = (b + 1) % kBuckets, ++tries) {
        // After a round of refusals (the writer takes every bucket at once) the next one is waited for.
        const bool locked = tries > kBuckets ? (m_locks[b]->Lock(), true) : m_locks[b]->TryLock();
        if (locked) {
            Bucket& bucket = m_buckets[b];
            Block* block = bucket.filled.empty() ? nullptr : bucket.filled.back().get();
            if (!block || block->data.size() - block->used < need) {
                std::unique_ptr<Block> next;
                if (need <= kBlockBytes && !bucket.spare.empty()) {
                    next = std::move(bucket.spare.back());
                    bucket.spare.pop_back();
                } else {
                    next.reset(new Block);
                    next->data.resize(std::max(need, kBlockBytes));
                }
                next->used = 0;
                bucket.filled.push_back(std::move(next));
                block = bucket.filled.back().get();
            }
            // After any equal keys: the writer keeps the order of arrival among them.
            char* at = block->data.data() + block->used;
            memcpy(at, &len, sizeof len);
            memcpy(at + sizeof len, line, len);
            at[sizeof len + len] = '\n';
            block->used += need;
            const size_t queued = m_queuedBytes.fetch_add(need) + need;
            m_locks[b]->Unlock();
            // A writer asleep on empty buckets starts at once rather than after its pause, and a pausing one
            // once a write's worth is queued, which keeps the queue and its memory small.
            if (m_idleWriter.load(std::memory_order_relaxed) && m_idleWriter.exchange(false))
                Wake();
            else if (queued >= kWriteBatch && queued - need < kWriteBatch)
                Wake();
            return;
        }
    }
}

void CWriteThread::WaitForRoom(size_t need) {
    auto room = [&] {
        const size_t queued = m_queuedBytes;
        return queued == 0 || queued + need <= m_queueLimit || !m_running || m_stop;
    };
    if (room()) return;
    Wake();  // a pausing writer makes the room now
    std::unique_lock<std::mutex> guard(m_roomMutex);
    ++m_waitingProducers;
    m_room.wait(guard, room);
    --m_waitingProducers;
}

void CWriteThread::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_idleMutex);
        m_wakeAsked = true;
    }
    m_wake.notify_all();
}

bool CWriteThread::Flush(int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_idleMutex);
    const unsigned long after = m_passesBegun;
    m_wakeAsked = true;
    m_wake.notify_all();
    return m_idle.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_emptyPass > after; });
}

void CWriteThread::WriteLoop() {
    Taken taken[kBuckets];
    Blocks release;
    while (!m_stop) {
        unsigned long pass;
        {
            std::lock_guard<std::mutex> guard(m_idleMutex);
            pass = ++m_passesBegun;
        }
        if (!TakeBuckets(taken, release)) {
            {
                std::lock_guard<std::mutex> guard(m_idleMutex);
                m_emptyPass = pass;
            }
            m_idle.notify_all();
            WaitForWork();
            continue;
        }
        // On failure the line stays queued; wait before trying the directory or file again.
        if (!WriteTaken(taken))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        else if (m_queuedBytes < kWriteBatch)
            PauseAfterWrite();
    }
}

// Takes every bucket's lines at one moment, with all the buckets' locks held for the swap: a line is taken
// only together with every line queued before it, so one thread's lines keep their order across buckets.
// While a failed write leaves lines to go, nothing new is taken. True when there is anything to write.
bool CWriteThread::TakeBuckets(Taken* taken, Blocks& release) {
    for (int b = 0; b < kBuckets; ++b)
        if (taken[b].next < taken[b].lines.size()) return true;
    size_t written = 0;
    for (int b = 0; b < kBuckets; ++b) {
        Taken& mine = taken[b];
        if (mine.lines.capacity() > kKeptLineRefs) std::vector<LineRef>().swap(mine.lines);
        mine.lines.clear();
        mine.next = 0;
        for (const auto& block : mine.blocks) written += block->used;
    }
    for (int b = 0; b < kBuckets; ++b) m_locks[b]->Lock();
    for (int b = 0; b < kBuckets; ++b) {
        Bucket& bucket = m_buckets[b];
        Taken& mine = taken[b];
        // Written blocks become the bucket's spares; the rest are freed after the locks.
        for (auto& block : mine.blocks) {
            if (bucket.spare.size() < kSpareBlocks && block->data.size() == kBlockBytes)
                bucket.spare.push_back(std::move(block));
            else
                release.push_back(std::move(block));
        }
        mine.blocks.clear();
        mine.blocks.swap(bucket.filled);  // the emptied list keeps its room for the next blocks
    }
    for (int b = kBuckets - 1; b >= 0; --b) m_locks[b]->Unlock();
    release.clear();
    if (written > 0) {
        m_queuedBytes -= written;
        if (m_waitingProducers > 0) {
            // Under the producers' mutex, so none can miss the room between its check and its wait.
            { std::lock_guard<std::mutex> guard(m_roomMutex); }
            m_room.notify_all();
        }
    }
    bool any = false;
    for (int b = 0; b < kBuckets; ++b) {
        IndexBucket(taken[b]);
        any = any || !taken[b].lines.empty();
    }
    return any;
}

void CWriteThread::IndexBucket(Taken& mine) {
    for (const auto& block : mine.blocks) {
        for (size_t at = 0; at < block->used;) {
            size_t len;
            memcpy(&len, block->data.data() + at, sizeof len);
            mine.lines.push_back({block->data.data() + at + sizeof len, len + 1, mine.lines.size()});
            at += sizeof len + len + 1;
        }
    }
    // Threads stamp a line before they queue it, so a bucket is mostly in order already.
    auto byKey = [](const LineRef& x, const LineRef& y) {
        const int order = CompareKeys(x, y);
        return order != 0 ? order < 0 : x.arrival < y.arrival;
    };
    if (!std::is_sorted(mine.lines.begin(), mine.lines.end(), byKey))
        std::sort(mine.lines.begin(), mine.lines.end(), byKey);
}

int CWriteThread::CompareKeys(const LineRef& x, const LineRef& y) {
    const size_t xKey = std::min<size_t>(x.length - 1, kKeyLen - 1);
    const size_t yKey = std::min<size_t>(y.length - 1, kKeyLen - 1);
    const int order = memcmp(x.text, y.text, std::min(xKey, yKey));
    if (order != 0) return order;
    return xKey < yKey ? -1 : xKey > yKey ? 1 : 0;  // the padding sorts before any character
}

// Writes the taken lines, smallest key first; false when the file failed (the line stays queued). They go
// out together, a write per pass (or per kWriteBatch bytes), not one per line: a pass is over within
// milliseconds, and a line is in the file before Flush returns either way.
bool CWriteThread::WriteTaken(Taken* taken) {
    for (;;) {
        Taken* first = nullptr;
        for (int b = 0; b < kBuckets; ++b) {
            Taken& bucket = taken[b];
            if (bucket.next == bucket.lines.size()) continue;
            if (!first || CompareKeys(bucket.lines[bucket.next], first->lines[first->next]) < 0)
                first = &bucket;
        }
        if (!first) {
            WriteBatch();
            return true;
        }
        const LineRef& line = first->lines[first->next];
        if (!WriteLine(line.text, line.length)) {
            WriteBatch();
            return false;
        }
        ++first->next;
    }
}

void CWriteThread::WriteBatch() {
    if (m_batch.empty()) return;
    if (!m_file || fwrite(m_batch.data(), 1, m_batch.size(), m_file) == 0)
        fwrite(m_batch.data(), 1, m_batch.size(), stdout);
    m_batch.clear();
}

// `text` holds the line and its line end, no NUL.
bool CWriteThread::WriteLine(const char* text, size_t length) {
    if (!m_file || strncmp(text, m_lineDate.c_str(), 10) != 0) {
        WriteBatch();  // the day's lines go to the day's file
        if (OpenDailyFile() != 0) {
            printf("Get New Dir File Fail£¡\n");
            return false;
        }
        m_lineDate.assign(text, std::min<size_t>(length - 1, 10));
        if (OpenFile() != 0) {
            printf("Open New File Fail£¡\n");
            return false;
        }
    }
    if (m_batch.size() + length > kWriteBatch) WriteBatch();
    m_batch.insert(m_batch.end(), text, text + length);
    return true;
}

// Lines that come while the writer pauses go out together in its next pass. A busy producer then wakes
// no one: waking the writer for each line, as for one asleep on empty buckets, costs more than the line.
void CWriteThread::PauseAfterWrite() {
    std::unique_lock<std::mutex> guard(m_idleMutex);
    m_wake.wait_for(guard, kPassPause, [this] { return m_wakeAsked || m_stop; });
    m_wakeAsked = false;
}

void CWriteThread::WaitForWork() {
    std::unique_lock<std::mutex> guard(m_idleMutex);
    m_idleWriter = true;
    m_wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return m_wakeAsked || m_stop; });
    m_idleWriter = false;
    m_wakeAsked = false;
}

int CWriteThread::OpenDailyFile() {
    char today[32];
    TodayText(today, sizeof today);
    if (strcmp(today, m_openDate) == 0 && m_file) return 0;

    std::string dirPart = m_dir.empty() ? std::string("./Log") : m_dir;
    int n = m_prefix.empty() ? snprintf(m_basePath, sizeof m_basePath, "%s/%s", dirPart.c_str(), today)
                             : snprintf(m_basePath, sizeof m_basePath, "%s/%s-%s", dirPart.c_str(),
                                        m_prefix.c_str(), today);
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
    memcpy(m_openDate, today, sizeof m_openDate);
    return 0;
}

int CWriteThread::OpenFile() {
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    snprintf(m_fileName, sizeof m_fileName, "%s.log", m_basePath);
    // The log holds names and messages: the user's alone. An existing file keeps its mode.
    const int fd = open(m_fileName, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    m_file = fd >= 0 ? fdopen(fd, "a+") : nullptr;
    if (!m_file) {
        if (fd >= 0) close(fd);
        printf("Open File [%s] Fail!\n", m_fileName);
        return -1;
    }
    // Lines are gathered into one batch per pass: unbuffered, it goes out in one write without a copy.
    setvbuf(m_file, nullptr, _IONBF, 0);
    fseek(m_file, 0, SEEK_END);
    (void)ftell(m_file);
    return 0;
}

int CWriteThread::MakeDirs(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/' && *p != '\\') continue;
        *p = '\0';
        // Another process may create the same directory at the same moment: only a non-directory fails.
        struct stat info;
        if (stat(path, &info) != 0 && mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
        if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
        *p = '/';
    }
    size_t len = strlen(path);
    if (len > 1 && path[len - 1] == '/') path[len - 1] = '\0';
    return 0;
}
