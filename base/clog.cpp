/*
 * Keeps one log for the process and passes its lines to a writer thread. GetInstance publishes the
 * log only after Init has started that thread, so Write and Flush can use m_writer unchecked.
 */
#include "clog.h"

#include <cstdio>
#include <mutex>

#include "cwritethread.h"

namespace {
CLog* g_instance = nullptr;
std::mutex g_instanceMutex;
}  // namespace

CLog::CLog() = default;

CLog::~CLog() {
    if (m_writer) {
        m_writer->Uninit();
        delete m_writer;
    }
}

CLog* CLog::GetInstance(int sizeMb, const char* dir, const char* prefix) {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    // Once the log exists the arguments are ignored: the first successful call settles them.
    if (g_instance) return g_instance;
    CLog* log = new (std::nothrow) CLog;
    if (!log) {
        printf("CLog::GetInstance() failed!\n");
        return nullptr;
    }
    if (log->Init(sizeMb, dir, prefix) != 0) {
        // The destructor also stops and frees a writer that Init left half set up.
        delete log;
        return nullptr;
    }
    g_instance = log;
    return g_instance;
}

int CLog::Init(int sizeMb, const char* dir, const char* prefix) {
    m_sizeMb = sizeMb;
    m_writer = new CWriteThread;
    if (m_writer->Init(sizeMb, dir, prefix) != 0) {
        printf("CWriteThread::Init() failed!\n");
        return -1;
    }
    if (m_writer->Start() != 0) {
        printf("Start Log Write Thread Fail!\n");
        printf("CLog::Init() failed!\n");
        return -1;
    }
    return 0;
}

void CLog::Write(const char* line, size_t length) { m_writer->AddLine(line, length); }

bool CLog::Flush(int timeoutMs) { return m_writer->Flush(timeoutMs); }
