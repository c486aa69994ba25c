#include "desktopcomposition.h"

#include <QGuiApplication>

#include "x11errortrap.h"

// X headers last: their macros (None, Bool, Status) clash with Qt's.
#include <X11/Xlib.h>

namespace kvos {

bool DesktopComposition::translucentWindows() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    Display* display = X11ErrorTrap::openDisplay();
    if (!display) return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    const bool running = selection != 0 && XGetSelectionOwner(display, selection) != 0;
    X11ErrorTrap::closeDisplay(display);
    return running;
}

}  // namespace kvos
