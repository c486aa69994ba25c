/*
 * Wraps a QSystemTrayIcon, swapping its image, tool tip and balloons on request. State and tool
 * tip are also stored here, and the signals go out without asking whether the desktop displayed
 * anything.
 */
#include "traynotifier.h"

#include <QSystemTrayIcon>

#include "log.h"

TrayNotifier::TrayNotifier(QObject* parent)
    : QObject(parent),
      m_icon(new QSystemTrayIcon),
      m_online(QStringLiteral(":/LoginForm/Resources/LoginForm/online.png")),
      m_offline(QStringLiteral(":/LoginForm/Resources/LoginForm/offline.png")),
      m_empty(QString()) {
    m_icon->setIcon(m_online);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        LogWrite(LOG_NOTE, "no system tray on this desktop: the tray icon and its messages are not shown");
    m_icon->setVisible(true);
}

// The icon was created without a QObject parent, so nothing else deletes it.
TrayNotifier::~TrayNotifier() { delete m_icon; }

void TrayNotifier::setIconState(IconState state) {
    // A repeated state neither touches the icon nor emits. m_state starts as Online, matching the
    // constructor's image, so a first call with Online is silent.
    if (state == m_state) return;
    m_state = state;
    switch (state) {
        case IconState::Online:
            m_icon->setIcon(m_online);
            break;
        case IconState::Offline:
            m_icon->setIcon(m_offline);
            break;
        case IconState::Empty:
            m_icon->setIcon(m_empty);
            break;
    }
    emit signal_iconStateChanged(state);
}

void TrayNotifier::setToolTip(const QString& text) {
    m_toolTip = text;
    m_icon->setToolTip(text);
}

void TrayNotifier::showMessage(const QString& title, const QString& text, int ms) {
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, ms);
    emit signal_messageShown(title, text);
}
