#pragma once

#include <QByteArray>

#include <cstdio>

#include <unistd.h>

// Keeps what this process writes to standard error while it lives, and passes it on there when it ends:
// for a reason that in-process services give only on standard error.
class StderrCopy {
public:
    StderrCopy() {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = m_file ? ::dup(STDERR_FILENO) : -1;
        if (m_saved >= 0) ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrCopy() { restore(); }
    StderrCopy(const StderrCopy&) = delete;
    StderrCopy& operator=(const StderrCopy&) = delete;

    // Ends the copy (passing it on) and returns what was written.
    QByteArray text() {
        restore();
        return m_text;
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            m_text.append(buffer, int(got));
        std::fclose(m_file);
        m_file = nullptr;
        if (!m_text.isEmpty()) (void)!::write(STDERR_FILENO, m_text.constData(), size_t(m_text.size()));
    }

    std::FILE* m_file = nullptr;
    int m_saved = -1;
    QByteArray m_text;
};
