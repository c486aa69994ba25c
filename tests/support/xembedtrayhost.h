#pragma once
// A system tray for tests on the X server of DISPLAY: it owns the tray selection of the default screen,
// announces itself to clients, and docks the icons that ask (XEmbed), side by side in its own window.
// It runs on a thread of its own with its own connection, so the test's event loop is free. Header only,
// included after every Qt header (Xlib's macros clash with Qt's names); its users link the X11 libraries.
#include <QByteArray>
#include <QRect>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <poll.h>

class XEmbedTrayHost {
public:
    static constexpr int kIconSide = 24;

    ~XEmbedTrayHost() { stop(); }

    // Opens the tray window at `area` and claims the selection; false without an X server or when
    // another tray holds it.
    bool start(const QRect& area) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return false;
        m_area = area;
        const Window root = DefaultRootWindow(m_display);
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(m_display));
        m_selection = XInternAtom(m_display, name.constData(), False);
        m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
        m_xembed = XInternAtom(m_display, "_XEMBED", False);
        if (XGetSelectionOwner(m_display, m_selection) != None) return false;
        XSetWindowAttributes attributes;
        attributes.override_redirect = True;
        attributes.background_pixel = 0x404040;
        m_window = XCreateWindow(m_display, root, area.x(), area.y(), unsigned(area.width()),
                                 unsigned(area.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
        XSelectInput(m_display, m_window, SubstructureNotifyMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        XSetSelectionOwner(m_display, m_selection, m_window, CurrentTime);
        if (XGetSelectionOwner(m_display, m_selection) != m_window) return false;
        // Clients that started before the tray dock when they hear of it.
        XClientMessageEvent manager{};
        manager.type = ClientMessage;
        manager.window = root;
        manager.message_type = XInternAtom(m_display, "MANAGER", False);
        manager.format = 32;
        manager.data.l[0] = CurrentTime;
        manager.data.l[1] = long(m_selection);
        manager.data.l[2] = long(m_window);
        XSendEvent(m_display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
        XSync(m_display, False);
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        if (m_thread.joinable()) {
            m_running = false;
            m_thread.join();
        }
        if (m_display) {
            if (m_window) XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
            m_display = nullptr;
            m_window = 0;
        }
    }

    // The docked icons' windows, in docking order.
    std::vector<Window> icons() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_icons;
    }
    // Where the n-th icon sits on the screen.
    QRect iconRect(int n) const {
        return QRect(m_area.x() + n * kIconSide, m_area.y() + (m_area.height() - kIconSide) / 2, kIconSide,
                     kIconSide);
    }

private:
    void run() {
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        while (m_running) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == m_opcode &&
                    event.xclient.data.l[1] == 0)
                    dock(Window(event.xclient.data.l[2]));
            }
            poll(&fd, 1, 20);
        }
    }

    void dock(Window icon) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int n = int(m_icons.size());
        const QRect at = iconRect(n);
        XReparentWindow(m_display, icon, m_window, at.x() - m_area.x(), at.y() - m_area.y());
        XResizeWindow(m_display, icon, kIconSide, kIconSide);
        XMapRaised(m_display, icon);
        XClientMessageEvent notify{};
        notify.type = ClientMessage;
        notify.window = icon;
        notify.message_type = m_xembed;
        notify.format = 32;
        notify.data.l[0] = CurrentTime;
        notify.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        notify.data.l[3] = long(m_window);
        notify.data.l[4] = 0;
        XSendEvent(m_display, icon, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
        XSync(m_display, False);
        m_icons.push_back(icon);
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    QRect m_area;
    Atom m_selection = 0;
    Atom m_opcode = 0;
    Atom m_xembed = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Window> m_icons;
};
