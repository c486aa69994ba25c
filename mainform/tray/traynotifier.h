#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

// The main window's tray icon: online or offline image, tool tip and balloon messages. The system shows
// the icon only where a tray exists (none offscreen or under a bare X server); what the window asked for is
// kept and announced all the same, so the window behaves alike with or without a tray.
class TrayNotifier : public QObject {
    Q_OBJECT
public:
    enum class IconState { Online, Offline, Empty };

    explicit TrayNotifier(QObject* parent = nullptr);
    ~TrayNotifier() override;

    void setIconState(IconState state);
    IconState iconState() const { return m_state; }
    void setToolTip(const QString& text);
    QString toolTip() const { return m_toolTip; }
    // An information balloon for `ms` milliseconds.
    void showMessage(const QString& title, const QString& text, int ms);

    // The icon itself, for its activation signal.
    QSystemTrayIcon* trayIcon() const { return m_icon; }

signals:
    void signal_messageShown(const QString& title, const QString& text);
    void signal_iconStateChanged(TrayNotifier::IconState state);

private:
    QSystemTrayIcon* m_icon;
    QIcon m_online;
    QIcon m_offline;
    QIcon m_empty;
    IconState m_state = IconState::Online;
    QString m_toolTip;
};
