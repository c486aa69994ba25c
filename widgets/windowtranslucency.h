#pragma once

#include <QObject>

class QWidget;

namespace kvos {
class CompositionWatch;
}

// Windows with a translucent background (frameless shadows, popups, menus) draw their margins see-through.
// On an X server without a compositing manager see-through pixels show black, so while none runs such a
// window is painted opaque and cut to its body (the inside of its layout's margins), and it gets its
// translucent look back when a manager starts. One filter on the application serves every such window;
// windows that cut themselves with a mask of their own, and click-through overlays, are left alone.
class WindowTranslucency : public QObject {
    Q_OBJECT

public:
    // Installs the filter once; the bases of the frameless windows call it.
    static WindowTranslucency* instance();
    // Whether translucent windows are drawn see-through now (shadows worth painting).
    static bool translucent();
    // Whether `window` gets its shadow painted: drawn see-through and not filling the screen (maximised or
    // full screen, a window has no margin: it loses it while so and gets it back when restored).
    static bool shadowed(const QWidget* window);

    // The part of a window that stays when it is drawn opaque.
    static QRect body(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowTranslucency();
    void follow(bool translucent);
    static bool managed(const QWidget* window);
    static bool fillsScreen(const QWidget* window);
    static void fitMargins(QWidget* window);
    static void fit(QWidget* window, bool translucent);

    kvos::CompositionWatch* m_watch;
    bool m_translucent;
};
