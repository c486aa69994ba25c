#pragma once

#include <QObject>

#include <memory>

#include "outsideclickwatch.h"

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace kvos {

// XInput2 raw button events (presses, wheel buttons included) selected on the root window over a
// connection of its own, read on the GUI thread through a socket notifier. Raw events are copies for
// observers: they grab nothing. The position is the pointer's, queried when the event is read.
class X11OutsideClickWatch : public OutsideClickWatch {
public:
    X11OutsideClickWatch() = default;
    ~X11OutsideClickWatch() override;

    bool start(Handler handler) override;
    void stop() override;
    bool isRunning() const override { return m_display != nullptr && !m_stopping; }

private:
    bool open();
    void close();
    void readEvents();

    Display* m_display = nullptr;
    int m_opcode = 0;
    QSocketNotifier* m_notifier = nullptr;
    Handler m_handler;
    bool m_reading = false;  // inside readEvents: a stop from the handler waits for it to return
    bool m_stopping = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kvos
