#include "desktopcomposition.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

// What a watch learns from the server as it starts, on a connection of its own.
struct CompositionWatch::Start {
    Display* display = nullptr;
    unsigned long selection = 0;
    int eventBase = 0;
    bool events = false;
    bool running = false;
};

namespace {

// The connection is watched for errors by whoever takes it: the error handler must not be installed before
// Qt's, which would replace it.
void Ask(CompositionWatch::Start* start, Display* display) {
    start->display = display;
    if (!display) return;
    start->selection = managerSelection(display);
    int errorBase = 0;
    {
        std::shared_lock<std::shared_mutex> lock(X11ErrorTrap::extensionLock());
        start->events = XFixesQueryExtension(display, &start->eventBase, &errorBase);
        // Asked before the owner is read, so that no change falls between the two.
        if (start->events)
            XFixesSelectSelectionInput(display, DefaultRootWindow(display), start->selection,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
    }
    start->running = start->selection != 0 && XGetSelectionOwner(display, start->selection) != 0;
    if (start->events) XFlush(display);
}

// A prepared connection nobody took; closed as closeDisplay does, without its error trap.
void CloseUntaken(Display* display) {
    if (!display) return;
    std::unique_lock<std::shared_mutex> lock(X11ErrorTrap::extensionLock());
    XCloseDisplay(display);
}

struct Prepared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    CompositionWatch::Start start;
};
// Made and taken on the main thread.
std::shared_ptr<Prepared> g_prepared;

// The prepared start, waiting at most a second; none when not prepared or not done by then.
bool TakePrepared(CompositionWatch::Start* start) {
    const std::shared_ptr<Prepared> prepared = std::move(g_prepared);
    if (!prepared) return false;
    std::unique_lock<std::mutex> lock(prepared->mutex);
    if (!prepared->done.wait_for(lock, std::chrono::seconds(1), [&] { return prepared->finished; })) {
        prepared->abandoned = true;  // the thread closes what it opens
        return false;
    }
    *start = prepared->start;
    return true;
}

}  // namespace

void CompositionWatch::prepare() {
    if (g_prepared) return;
    X11ErrorTrap::initThreads();
    g_prepared = std::make_shared<Prepared>();
    std::thread([prepared = g_prepared] {
        Start start;
        Ask(&start, XOpenDisplay(nullptr));
        std::lock_guard<std::mutex> lock(prepared->mutex);
        if (prepared->abandoned) {
            CloseUntaken(start.display);
            return;
        }
        prepared->start = start;
        prepared->finished = true;
        prepared->done.notify_all();
    }).detach();
}

CompositionWatch::CompositionWatch(QObject* parent) : QObject(parent) {
    Start start;
    const bool prepared = TakePrepared(&start);
    if (!onX11()) {
        CloseUntaken(start.display);
        return;
    }
    if (prepared) {
        if (start.display) X11ErrorTrap::watch(start.display);
    } else {
        Ask(&start, X11ErrorTrap::openDisplay());
    }
    m_display = start.display;
    if (!m_display) {
        m_running = false;
        return;
    }
    m_selection = start.selection;
    m_eventBase = start.eventBase;
    const bool events = start.events;
    m_running = start.running;
    if (!events) {
        LogWrite(LOG_ERROR,
                 "composition: the X server has no XFixes; a compositing manager started later is not seen");
        return;
    }
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CompositionWatch::readEvents);
}

CompositionWatch::~CompositionWatch() {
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
        seen |= event.type == m_eventBase + XFixesSelectionNotify;
    }
    if (!seen) return;
    const bool running = ownerRuns();
    if (running == m_running) return;
    m_running = running;
    LogWrite(LOG_DEBUG, "composition: a compositing manager %s", running ? "started" : "stopped");
    emit changed(running);
}

}  // namespace kvos
