#pragma once

// Plays a script against modal windows, one step per modal window of the type the step names, in order.
// Two steps in a row never run on the same window. A step runs from the event loop after the poll, so it may
// open further modal loops (a file dialog from a dialog, a tip from a file choice) and the script goes on
// inside them. Header only: its users link the widgets library themselves.
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class ModalScript : public QObject {
public:
    ModalScript() {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }

    template <typename W>
    ModalScript& on(std::function<void(W*)> step) {
        m_steps.append({&W::staticMetaObject, [step](QWidget* w) { step(static_cast<W*>(w)); }});
        return *this;
    }
    int remaining() const { return m_steps.size(); }

private:
    struct Step {
        const QMetaObject* type;
        std::function<void(QWidget*)> run;
    };

    void poll() {
        if (m_steps.isEmpty()) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !m_steps.first().type->cast(modal)) return;
        // The window just acted on may still be active until its step has taken effect.
        if (modal == m_last) return;
        const Step step = m_steps.takeFirst();
        QPointer<QWidget> target(modal);
        m_last = modal;
        QTimer::singleShot(0, this, [step, target] {
            if (target) step.run(target);
        });
    }

    QTimer m_timer;
    QList<Step> m_steps;
    QPointer<QWidget> m_last;
};
