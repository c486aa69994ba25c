#pragma once

#include <QtGlobal>

#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

// Entries by a 64-bit key in a table of fixed capacity: once it is full, a new key takes the place of
// the entry used longest ago. Finding, making and forgetting an entry cost O(1) whatever the table
// holds, and nothing walks it.
template <typename T>
class RecentTable {
public:
    explicit RecentTable(int capacity) : m_capacity(capacity > 0 ? capacity : 1) {
        m_index.reserve(size_t(m_capacity));
    }

    // The key's entry, made from T() when missing; it becomes the most recently used.
    T& touch(quint64 key) {
        if (T* found = find(key)) return *found;
        if (int(m_index.size()) < m_capacity) {
            m_order.emplace_back(key, T());
        } else {
            // The oldest node is used again: once full, the table allocates nothing more.
            m_index.erase(m_order.front().first);
            m_order.splice(m_order.end(), m_order, m_order.begin());
            m_order.back() = {key, T()};
        }
        m_index.emplace(key, std::prev(m_order.end()));
        return m_order.back().second;
    }

    // The key's entry, which becomes the most recently used; null when missing.
    T* find(quint64 key) {
        auto found = m_index.find(key);
        if (found == m_index.end()) return nullptr;
        m_order.splice(m_order.end(), m_order, found->second);
        return &found->second->second;
    }

    void forget(quint64 key) {
        auto found = m_index.find(key);
        if (found == m_index.end()) return;
        m_order.erase(found->second);
        m_index.erase(found);
    }

    int size() const { return int(m_index.size()); }
    int capacity() const { return m_capacity; }

private:
    using Order = std::list<std::pair<quint64, T>>;
    const int m_capacity;
    Order m_order;  // least recently used first
    std::unordered_map<quint64, typename Order::iterator> m_index;
};
