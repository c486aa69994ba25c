#pragma once

#include <QObject>

#include <atomic>

// One stamp shared by local playback (writes it) and the camera preview (compares frame stamps with it).
class DataSynchronization : public QObject {
    Q_OBJECT
public:
    static DataSynchronization* instance();

    unsigned int get() const { return m_stamp.load(std::memory_order_relaxed); }
    void set(unsigned int stamp) { m_stamp.store(stamp, std::memory_order_relaxed); }

private:
    DataSynchronization() = default;

    std::atomic<unsigned int> m_stamp{0};
};
