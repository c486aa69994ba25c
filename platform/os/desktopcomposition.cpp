/*
 * Tells whether an X11 compositing manager runs by asking who owns its selection.
 * DesktopComposition answers once over a short-lived connection, while CompositionWatch keeps its
 * own connection open and asks the server to report owner changes. The event loop wakes readEvents
 * through the connection's socket; it empties the event queue, reads the owner again and emits
 * changed only if the answer differs.
 */
#include "desktopcomposition.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <mutex>

#include "log.h"
#include "x11errortrap.h"

// X headers last: their macros (None, Bool, Status) clash with Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace kvos {

namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A compositing manager owns the selection _NET_WM_CM_S<screen>.
Atom managerSelection(Display* display) {
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    // False creates the atom if it is not there yet, so the selection can be watched before a
    // manager has ever started.
    return XInternAtom(display, name.constData(), False);
}

}  // namespace

bool DesktopComposition::translucentWindows() {
    if (!onX11()) return true;
    Display* display = X11ErrorTrap::openDisplay();
    if (!display) return false;
    const Atom selection = managerSelection(display);
    const bool running = selection != 0 && XGetSelectionOwner(display, selection) != 0;
    X11ErrorTrap::closeDisplay(display);
    return running;
}

CompositionWatch::CompositionWatch(QObject* parent) : QObject(parent) {
    if (!onX11()) return;
    m_display = X11ErrorTrap::openDisplay();
    // With no connection there is nothing to ask or watch, so the answer stays false for this
    // object's life.
    if (!m_display) {
        m_running = false;
        return;
    }
    m_selection = managerSelection(m_display);
    int errorBase = 0;
    bool events = false;
    {
        std::shared_lock<std::shared_mutex> lock(X11ErrorTrap::extensionLock());
        events = XFixesQueryExtension(m_display, &m_eventBase, &errorBase);
        // Asked before the owner is read, so that no change falls between the two.
        if (events)
            XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), m_selection,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
    }
    m_running = ownerRuns();
    if (!events) {
        LogWrite(LOG_ERROR,
                 "composition: the X server has no XFixes; a compositing manager started later is not seen");
        return;
    }
    // Xlib buffers requests and the notifier only waits for input, so anything still unsent goes
    // out before the event loop takes over.
    XFlush(m_display);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CompositionWatch::readEvents);
}

CompositionWatch::~CompositionWatch() {
    // The notifier watches the connection's descriptor, so it has to go before the connection is
    // closed.
    delete m_notifier;
    X11ErrorTrap::closeDisplay(m_display);
}

bool CompositionWatch::ownerRuns() {
    return m_selection != 0 && XGetSelectionOwner(m_display, m_selection) != 0;
}

void CompositionWatch::readEvents() {
    bool seen = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // XFixes events are numbered from a base the server assigns, hence the sum. Other events
        // are read and dropped, since one left in the queue would keep XPending above zero.
        seen |= event.type == m_eventBase + XFixesSelectionNotify;
    }
    if (!seen) return;
    const bool running = ownerRuns();
    // One manager replacing another also sends events; if the selection is owned again by now,
    // nothing is emitted.
    if (running == m_running) return;
    m_running = running;
    LogWrite(LOG_DEBUG, "composition: a compositing manager %s", running ? "started" : "stopped");
    emit changed(running);
}

}  // namespace kvos
