/*
 * Reports mouse button presses anywhere on the screen to a handler, without taking them from the
 * windows they go to. start() opens the watch, and a socket notifier then has readEvents() pass on
 * the pointer position for raw presses. The handler may stop the watch or destroy it from inside
 * that call, so m_stopping postpones the close and m_alive tells the loop that its object is gone.
 */
#include "x11outsideclickwatch.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "log.h"
#include "x11errortrap.h"

namespace kvos {

X11OutsideClickWatch::~X11OutsideClickWatch() {
    *m_alive = false;
    close();
}

bool X11OutsideClickWatch::open() {
    m_display = X11ErrorTrap::openDisplay();
    if (m_display == nullptr) {
        LogWrite(LOG_WARMING, "outside-click watch: no X display");
        return false;
    }
    int event = 0, error = 0;
    int major = 2, minor = 0;
    // XIQueryVersion also tells the server which version this client speaks, so it comes before
    // the event selection.
    if (!XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error) ||
        XIQueryVersion(m_display, &major, &minor) != Success) {
        LogWrite(LOG_WARMING, "outside-click watch: the X server has no XInput 2");
        close();
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    X11ErrorTrap trap(m_display);
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    // XISelectEvents only queues a request; a refusal shows up after the round trip in sync().
    if (trap.sync() != 0) {
        LogWrite(LOG_WARMING, "outside-click watch: raw button events refused");
        close();
        return false;
    }
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readEvents(); });
    return true;
}

void X11OutsideClickWatch::close() {
    // The notifier goes first because it watches the socket that closeDisplay() closes.
    if (m_notifier != nullptr) {
        // It may be the notifier whose signal is running now.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_notifier = nullptr;
    if (m_display != nullptr) X11ErrorTrap::closeDisplay(m_display);
    m_display = nullptr;
}

bool X11OutsideClickWatch::start(Handler handler) {
    m_handler = std::move(handler);
    m_stopping = false;
    if (m_display != nullptr) return true;
    return open();
}

void X11OutsideClickWatch::stop() {
    if (m_reading) {
        m_stopping = true;  // closed when the read loop regains control
        return;
    }
    close();
}

void X11OutsideClickWatch::readEvents() {
    m_reading = true;
    // Drained until empty: the reply to XQueryPointer can bring further events into Xlib's queue,
    // where the socket notifier cannot see them.
    while (m_display != nullptr && !m_stopping && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode) continue;
        if (!XGetEventData(m_display, cookie)) continue;
        const bool press = cookie->evtype == XI_RawButtonPress;
        XFreeEventData(m_display, cookie);
        if (!press) continue;

        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int buttons = 0;
        // False when the pointer is on another screen of the display, where it has no position on
        // this root.
        if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y,
                           &buttons))
            continue;
        if (!m_handler) continue;
        // This copy outlives the object, so the flag can still be read after the destructor has
        // set it.
        const std::shared_ptr<bool> alive = m_alive;
        m_handler(QPoint(rootX, rootY));
        if (!*alive) return;  // the owner went away inside the handler
    }
    m_reading = false;
    if (m_stopping) {
        m_stopping = false;
        close();
    }
}

}  // namespace kvos
