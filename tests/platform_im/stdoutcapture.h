#pragma once

#include <QString>

#include <cstdio>

// Sends the process's standard output to a temporary file until text() is called.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    // Restores standard output and returns what was written meanwhile.
    QString text();

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};
