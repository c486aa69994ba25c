#pragma once

#include <QByteArray>
#include <QWidget>

// Saves what a widget shows as <name>.png in $KV_SCREENSHOT_DIR, for looking at a window run under Xvfb;
// does nothing when the variable is not set, as in the suites' normal runs.
inline void SaveScreenshot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    widget->grab().save(QString::fromLocal8Bit(dir) + '/' + name + ".png");
}

// As SaveScreenshot, but what the screen shows in `area` (global coordinates), pop-ups over the widget
// included; needs a real screen (xcb).
#include <QGuiApplication>
#include <QScreen>
inline void SaveScreenArea(const QRect& area, const char* name) {
    const QByteArray dir = qgetenv("KV_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QGuiApplication::primaryScreen()) return;
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString::fromLocal8Bit(dir) + '/' + name + ".png");
}
