#pragma once

#include <QPointer>
#include <QWidget>

class SystemSetting;

namespace Ui {
class MenuList;
}

// The main window's pop-up menu: about, settings, account switch, change password and exit. It opens the
// about boxes and one settings dialog itself and hands the rest to the main window.
class MenuList : public QWidget {
    Q_OBJECT
public:
    explicit MenuList(QWidget* parent = nullptr);
    ~MenuList() override;

    // The open settings dialog, or null.
    SystemSetting* settingsDialog() const;

signals:
    void signal_switchAccount();
    void signal_maintop(bool top);
    void signal_Exit();

public slots:
    void slot_systemSetting();
    void slot_changePassword();
    void slot_exit();
    void slot_about();

private:
    Ui::MenuList* ui;
    QPointer<SystemSetting> settingsWindow;
};
