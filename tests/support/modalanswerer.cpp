/*
 * A 20 ms timer, which also fires inside a box's own exec() loop, finds the visible modal widget,
 * stores its label texts and clicks the named button.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>

ModalAnswerer::ModalAnswerer(const QString& buttonName, QObject* parent) : QObject(parent), m_button(buttonName) {
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(20);
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    auto* button = modal->findChild<QAbstractButton*>(m_button);
    // A box without that button stays open, uncounted, until a later tick.
    if (!button) return;
    QStringList texts;
    for (QLabel* label : modal->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    m_texts << texts.join('\n');
    ++m_answered;
    button->click();
}
