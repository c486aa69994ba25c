/*
 * Points the process's stdout descriptor at a temporary file, then puts it back and reads the file
 * on the first text() call or at destruction.
 */
#include "stdoutcapture.h"

#include <QByteArray>

#include <unistd.h>

StdoutCapture::StdoutCapture() {
    // Text still buffered belongs to the old target, so it goes out before the switch.
    std::fflush(stdout);
    m_file = std::tmpfile();
    m_saved = dup(STDOUT_FILENO);
    if (m_file) dup2(fileno(m_file), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { text(); }

QString StdoutCapture::text() {
    // After the first call m_saved is -1, so a later one returns an empty string.
    if (m_saved < 0) return QString();
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
    m_saved = -1;
    QByteArray out;
    if (m_file) {
        std::rewind(m_file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            out.append(buffer, static_cast<int>(n));
        std::fclose(m_file);
        m_file = nullptr;
    }
    return QString::fromUtf8(out);
}
