#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// A bounded queue between a producer that must never wait (the capture push, the microphone) and a
// consumer that may stall (the link to the media server). When full, a push takes the oldest item's slot
// and counts it dropped. Slots are reused and a pop swaps the consumer's spent item back in, so the
// buffers keep their capacity and memory stays flat whatever the backlog. Not locked: the owner guards it.
template <class T>
class LiveDropQueue {
public:
    explicit LiveDropQueue(size_t capacity) : m_slots(capacity ? capacity : 1) {}

    // The slot to fill with the newest item.
    T& Push() {
        if (m_size == m_slots.size()) {
            m_head = (m_head + 1) % m_slots.size();
            --m_size;
            ++m_dropped;
        }
        T& slot = m_slots[(m_head + m_size) % m_slots.size()];
        ++m_size;
        ++m_pushed;
        return slot;
    }

    // Moves the oldest item into `out`; out's previous buffers go back to the queue for reuse.
    bool Pop(T& out) {
        if (m_size == 0) return false;
        std::swap(out, m_slots[m_head]);
        m_head = (m_head + 1) % m_slots.size();
        --m_size;
        return true;
    }

    size_t Size() const { return m_size; }
    size_t Capacity() const { return m_slots.size(); }
    bool Empty() const { return m_size == 0; }
    long long Pushed() const { return m_pushed; }
    long long Dropped() const { return m_dropped; }

private:
    std::vector<T> m_slots;
    size_t m_head = 0;
    size_t m_size = 0;
    long long m_pushed = 0;
    long long m_dropped = 0;
};
