#pragma once

#include <cstddef>
#include <string>

class CWriteThread;

class CLog {
public:
    // Creates and starts the singleton on the first call; null when that fails (a later call tries again).
    static CLog* GetInstance(int sizeMb = 0, const char* dir = nullptr, const char* prefix = nullptr);

    int Init(int sizeMb, const char* dir, const char* prefix);
    void Write(const char* line, size_t length);
    bool Flush(int timeoutMs);

private:
    CLog();
    ~CLog();

    int m_sizeMb = 0;
    CWriteThread* m_writer = nullptr;
};
