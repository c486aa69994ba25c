#pragma once

#include <mutex>
#include <utility>
#include <vector>

// Hand-off of records (with `data` and `length`) from one producer thread to one consumer thread, 200
// slots. The ring keeps its own copy of each record's bytes and reuses a slot's storage on the next lap.
// It never blocks the producer: a full ring drops its oldest record. The record the consumer took is moved
// out of the ring, so neither a push nor a clear touches it until the consumer releases it.
template <typename Record>
class RingBuffer {
public:
    static const int kCapacity = 200;

    RingBuffer() = default;
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Producer thread. A record without data is ignored.
    void push(const Record& record) {
        if (!record.data || record.length <= 0) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count == kCapacity) {
            m_slots[m_read].record = Record();
            m_read = (m_read + 1) % kCapacity;
            --m_count;
        }
        Slot& slot = m_slots[m_write];
        slot.bytes.assign(record.data, record.data + record.length);
        slot.record = record;
        slot.record.data = slot.bytes.data();
        m_write = (m_write + 1) % kCapacity;
        ++m_count;
    }

    // Consumer thread: the oldest record, or null when the ring is empty. Taking again before releasing
    // returns the same record.
    Record* takeOldest() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_taken) return &m_held.record;
        if (m_count == 0) return nullptr;
        Slot& slot = m_slots[m_read];
        std::swap(m_held.bytes, slot.bytes);
        m_held.record = slot.record;
        slot.record = Record();
        m_read = (m_read + 1) % kCapacity;
        --m_count;
        m_taken = true;
        return &m_held.record;
    }

    // Consumer thread: gives back the taken record, or drops the oldest one when none is taken.
    void releaseOldest() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_taken) {
            m_held.record = Record();
            m_taken = false;
            return;
        }
        if (m_count == 0) return;
        m_slots[m_read].record = Record();
        m_read = (m_read + 1) % kCapacity;
        --m_count;
    }

    // Owner's thread: empties the ring and frees its copies; a taken record stays valid until released.
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Slot& slot : m_slots) {
            slot.record = Record();
            std::vector<unsigned char>().swap(slot.bytes);
        }
        if (!m_taken) std::vector<unsigned char>().swap(m_held.bytes);
        m_read = m_write = m_count = 0;
    }

    int count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    struct Slot {
        Record record;
        std::vector<unsigned char> bytes;
    };

    mutable std::mutex m_mutex;
    Slot m_slots[kCapacity];
    Slot m_held;
    int m_read = 0;
    int m_write = 0;
    int m_count = 0;
    bool m_taken = false;
};
