#include "windowtranslucency.h"

#include <QApplication>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "desktopcomposition.h"

namespace {

// Set on a window while it carries the mask this filter gave it.
const char* const kCutProperty = "kvOpaqueCut";
// The layout margins a window had before it filled the screen (left, top, right, bottom).
const char* const kMarginsProperty = "kvShadowMargins";

QPointer<WindowTranslucency> g_instance;

}  // namespace

WindowTranslucency::WindowTranslucency() : QObject(qApp), m_watch(new kvos::CompositionWatch(this)) {
    m_translucent = m_watch->translucentWindows();
    connect(m_watch, &kvos::CompositionWatch::changed, this, &WindowTranslucency::follow);
    qApp->installEventFilter(this);
}

WindowTranslucency* WindowTranslucency::instance() {
    if (!g_instance && qobject_cast<QApplication*>(QCoreApplication::instance()))
        g_instance = new WindowTranslucency;
    return g_instance;
}

bool WindowTranslucency::translucent() { return !g_instance || g_instance->m_translucent; }

bool WindowTranslucency::shadowed(const QWidget* window) { return translucent() && !fillsScreen(window); }

bool WindowTranslucency::fillsScreen(const QWidget* window) {
    return window->isMaximized() || window->isFullScreen();
}

void WindowTranslucency::fitMargins(QWidget* window) {
    QLayout* layout = window->layout();
    if (!layout) return;
    const QVariant kept = window->property(kMarginsProperty);
    if (fillsScreen(window)) {
        // The margin is the shadow's room: at the screen's edges it would only show what lies behind.
        if (kept.isValid()) return;
        const QMargins m = layout->contentsMargins();
        window->setProperty(kMarginsProperty, QVariantList{m.left(), m.top(), m.right(), m.bottom()});
        layout->setContentsMargins(0, 0, 0, 0);
    } else if (kept.isValid()) {
        const QVariantList m = kept.toList();
        window->setProperty(kMarginsProperty, QVariant());
        layout->setContentsMargins(m.value(0).toInt(), m.value(1).toInt(), m.value(2).toInt(),
                                   m.value(3).toInt());
    }
}

QRect WindowTranslucency::body(const QWidget* window) {
    QRect inside = window->contentsRect();
    if (const QLayout* layout = window->layout()) inside = inside.marginsRemoved(layout->contentsMargins());
    return inside.isEmpty() ? window->rect() : inside;
}

bool WindowTranslucency::managed(const QWidget* window) {
    if (!window->isWindow() || !window->testAttribute(Qt::WA_TranslucentBackground)) return false;
    // Overlays the pointer goes through are see-through by design, and a mask of the window's own is its
    // shape.
    if (window->windowFlags().testFlag(Qt::WindowTransparentForInput)) return false;
    return window->property(kCutProperty).toBool() || window->mask().isEmpty();
}

void WindowTranslucency::fit(QWidget* window, bool translucent) {
    const bool cut = window->property(kCutProperty).toBool();
    if (translucent) {
        if (!cut) return;
        window->setProperty(kCutProperty, false);
        window->clearMask();
    } else {
        const QRegion inside(body(window));
        if (cut && window->mask() == inside) return;
        window->setProperty(kCutProperty, true);
        window->setMask(inside);
    }
    // The ground under the window's painting and its shadow change with it.
    window->update();
}

void WindowTranslucency::follow(bool translucent) {
    m_translucent = translucent;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (managed(window)) fit(window, translucent);
}

bool WindowTranslucency::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::LayoutRequest &&
        type != QEvent::Paint && type != QEvent::WindowStateChange)
        return false;
    if (!watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!managed(window)) return false;
    if (type == QEvent::Paint) {
        // The window's own painting follows on an opaque ground; uncovered pixels would show black, or,
        // filling the screen, what lies behind it.
        if (!m_translucent || fillsScreen(window)) {
            QPainter painter(window);
            painter.fillRect(static_cast<QPaintEvent*>(event)->rect(), Qt::white);
        }
        return false;
    }
    // A state can change without its own event (a window manager's word, a resize out of maximised).
    if (type != QEvent::LayoutRequest) fitMargins(window);
    if (type == QEvent::LayoutRequest && !window->property(kCutProperty).toBool()) return false;
    fit(window, m_translucent);
    if (type == QEvent::WindowStateChange) window->update();
    return false;
}
