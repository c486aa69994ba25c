#pragma once

#include <QtGlobal>

#include <atomic>
#include <map>

class BusinessConnection;

// One bound on the bytes that all connections of a business server hold while their frames arrive, so
// that many connections each growing a large frame cannot take the memory between them. It knows what
// each connection holds, so that a full budget can be made room in by closing the biggest holder rather
// than whoever comes next. Taken and given on the server's thread; the bound may be changed from another.
class BusinessBufferBudget {
public:
    explicit BusinessBufferBudget(qint64 limit) : m_limit(limit) {}

    void setLimit(qint64 limit) { m_limit = limit; }
    qint64 limit() const { return m_limit; }
    qint64 used() const { return m_used; }

    // Takes `bytes` for that holder unless that would pass the bound: then false, and nothing is taken.
    bool take(const BusinessConnection* holder, qint64 bytes);
    void give(const BusinessConnection* holder, qint64 bytes);
    qint64 heldBy(const BusinessConnection* holder) const;
    // The holder of the most bytes other than `except`, null when no other holds any.
    BusinessConnection* largestOther(const BusinessConnection* except) const;

private:
    std::atomic<qint64> m_limit;
    std::atomic<qint64> m_used{0};
    std::map<const BusinessConnection*, qint64> m_held;  // only holders of more than 0
};
