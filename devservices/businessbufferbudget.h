#pragma once

#include <QtGlobal>

#include <atomic>

// One bound on the bytes that all connections of a business server hold while their frames arrive, so
// that many connections each growing a large frame cannot take the memory between them. Taken and given
// on the server's thread; the bound may be changed from another.
class BusinessBufferBudget {
public:
    explicit BusinessBufferBudget(qint64 limit) : m_limit(limit) {}

    void setLimit(qint64 limit) { m_limit = limit; }
    qint64 limit() const { return m_limit; }
    qint64 used() const { return m_used; }

    // Takes `bytes` unless that would pass the bound: then false, and nothing is taken.
    bool take(qint64 bytes);
    void give(qint64 bytes);

private:
    std::atomic<qint64> m_limit;
    std::atomic<qint64> m_used{0};
};
