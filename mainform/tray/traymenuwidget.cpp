#include "traymenuwidget.h"

#include "log.h"
#include "ui_traymenuwidget.h"

TrayMenuWidget::TrayMenuWidget(QWidget* parent) : BannedTimeItem(parent), ui(new Ui::TrayMenuWidget) {
    // The base's window flags stay: a toolkit popup would grab the pointer, and the outside-click watch
    // already hides the menu at a click anywhere else. The buttons' slots are connected by name.
    ui->setupUi(this);
}

TrayMenuWidget::~TrayMenuWidget() { delete ui; }

void TrayMenuWidget::on_pushButton_openMainFrom_clicked() {
    hide();
    emit signal_trayAction(OpenMainForm);
}

void TrayMenuWidget::on_pushButton_exit_clicked() {
    LogWrite(LOG_DEBUG, "TrayMenu Clicked Exit... so, notify MainForm to Check Out System...");
    hide();
    emit signal_trayAction(Exit);
}

QPoint TrayMenuWidget::placement(const QRect& icon, const QSize& menu, const QRect& screen) {
    int x = icon.left() - menu.width() / 2;
    int y = icon.top() - menu.height();
    if (screen.isEmpty()) return QPoint(x, y);
    if (y < screen.top()) y = icon.bottom() + 1;
    x = qBound(screen.left(), x, screen.right() + 1 - menu.width());
    y = qBound(screen.top(), y, screen.bottom() + 1 - menu.height());
    return QPoint(x, y);
}
