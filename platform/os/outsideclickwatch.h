#pragma once

#include <QPoint>

#include <functional>
#include <memory>

namespace kvos {

// Reports every mouse button press and wheel turn anywhere on the desktop, in any client, with the
// pointer position at that moment; motion is not reported. Nothing is grabbed: the click still reaches
// its target. Used by popups that must close at a click outside them. One watch per popup; callbacks
// run on the thread that started the watch (the GUI thread).
class OutsideClickWatch {
public:
    using Handler = std::function<void(const QPoint& globalPos)>;
    using Factory = std::function<std::unique_ptr<OutsideClickWatch>()>;

    virtual ~OutsideClickWatch() = default;

    // Starts reporting to `handler` (replacing an earlier one); false when the desktop cannot be
    // watched. A running watch stays running.
    virtual bool start(Handler handler) = 0;
    // Stops reporting; safe from inside the handler and when not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // A new watch: the X11 one, unless a test has installed a factory.
    static std::unique_ptr<OutsideClickWatch> create();
    // Installs a factory for create(); an empty one restores the X11 watch.
    static void setFactory(Factory factory);
};

}  // namespace kvos
