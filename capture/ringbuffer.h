#pragma once

#include <mutex>
#include <utility>
#include <vector>

// Hand-off of records (with `data` and `length`) from one producer thread to one consumer thread, 200
// slots. The ring keeps its own copy of each record's bytes, but only while the record is in the ring or
// taken: a released copy's storage is kept as one spare for the next push, so a consumer that keeps up costs
// two or three copies, not 200 (at 720p, 2.7 MB each). It never blocks the producer: a full ring drops its
// oldest record and reuses its storage. The record the consumer took is moved out of the ring, so neither a
// push nor a clear touches it until the consumer releases it.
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
        if (slot.bytes.capacity() == 0) slot.bytes.swap(m_spare);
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
        recycle(m_held.bytes);
        m_held.bytes.swap(slot.bytes);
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
            recycle(m_held.bytes);
            m_taken = false;
            return;
        }
        if (m_count == 0) return;
        m_slots[m_read].record = Record();
        recycle(m_slots[m_read].bytes);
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
        std::vector<unsigned char>().swap(m_spare);
        m_read = m_write = m_count = 0;
    }

    int count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

    // Bytes of storage the ring holds for copies (queued, taken and spare).
    size_t storageBytes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t bytes = m_held.bytes.capacity() + m_spare.capacity();
        for (const Slot& slot : m_slots) bytes += slot.bytes.capacity();
        return bytes;
    }

private:
    struct Slot {
        Record record;
        std::vector<unsigned char> bytes;
    };

    // Keeps one released copy's storage for the next push; frees any other.
    void recycle(std::vector<unsigned char>& bytes) {
        if (m_spare.capacity() < bytes.capacity()) m_spare.swap(bytes);
        std::vector<unsigned char>().swap(bytes);
    }

    mutable std::mutex m_mutex;
    Slot m_slots[kCapacity];
    Slot m_held;
    std::vector<unsigned char> m_spare;
    int m_read = 0;
    int m_write = 0;
    int m_count = 0;
    bool m_taken = false;
};
