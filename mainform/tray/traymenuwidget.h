#pragma once

#include "bannedtimeitem.h"

namespace Ui {
class TrayMenuWidget;
}

// The tray icon's popup menu: open the main panel, or exit. A click anywhere outside hides it.
class TrayMenuWidget : public BannedTimeItem {
    Q_OBJECT
public:
    enum en_trayAction { OpenMainForm = 0, Exit = 1 };

    explicit TrayMenuWidget(QWidget* parent = nullptr);
    ~TrayMenuWidget() override;

    // Where the menu opens for a tray icon at `icon`: centred on the icon's left edge, above it; kept on
    // `screen`, below the icon when a tray at the top edge leaves no room above.
    static QPoint placement(const QRect& icon, const QSize& menu, const QRect& screen);

signals:
    void signal_trayAction(TrayMenuWidget::en_trayAction trayactive);

public slots:
    void on_pushButton_openMainFrom_clicked();
    void on_pushButton_exit_clicked();

private:
    Ui::TrayMenuWidget* ui;
};
