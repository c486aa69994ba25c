#pragma once

#include <QObject>
#include <QTimer>

// The resend rule of one business-server request of the classroom: after the request went out its
// 3000 ms timer runs; each tick sends it again while fewer than `maxResends` resends were made, and the
// tick after the last resend gives up. An answer stops it all.
class RequestRetry : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 3000;

    explicit RequestRetry(int maxResends, QObject* parent = nullptr);

    // The request went out: no resends yet, the timer runs (again) from now.
    void sent();
    // An answer came, success or failure: no resends, the timer stops.
    void answered();
    // Forgets the resends made; the timer goes on.
    void clearCount() { m_count = 0; }
    // Stops the timer without counting anything, e.g. before the window's failure tip.
    void stop();

    int count() const { return m_count; }
    int maxResends() const { return m_maxResends; }
    bool isActive() const { return m_timer.isActive(); }

public slots:
    // One tick of the timer; a stray tick while stopped does nothing.
    void tick();

signals:
    void signal_resend();
    // The resends are used up; the timer has stopped.
    void signal_giveUp();

private:
    QTimer m_timer;
    const int m_maxResends;
    int m_count = 0;
};
