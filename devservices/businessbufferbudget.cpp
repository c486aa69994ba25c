/*
 * Keeps a running count of bytes against a limit, refusing what would pass it.
 */
#include "businessbufferbudget.h"

bool BusinessBufferBudget::take(qint64 bytes) {
    if (bytes <= 0) return true;
    if (m_used + bytes > m_limit) return false;
    m_used += bytes;
    return true;
}

void BusinessBufferBudget::give(qint64 bytes) {
    if (bytes > 0) m_used -= bytes;
}
