#pragma once

// Finding a window's widgets by object name, mouse input in global coordinates and small pictures, for
// the window suites. Header only: its users link the widgets library themselves.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

// A missing widget ends the run with its name.
template <typename W>
W* Child(QWidget* parent, const char* name) {
    W* widget = parent->findChild<W*>(name);
    if (!widget) qFatal("no widget %s", name);
    return widget;
}

inline void Click(QWidget* parent, const char* name) { Child<QAbstractButton>(parent, name)->click(); }

// A left-button mouse event at a global position, with the buttons held after it.
inline void SendMouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, w->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A PNG filled with one colour, padded with zero bytes after its end to `bytes` when that is larger.
inline QByteArray SolidPng(const QColor& colour, int bytes = 0) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (bytes > png.size()) png.append(QByteArray(bytes - png.size(), '\0'));
    return png;
}
