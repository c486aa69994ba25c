/*
 * Builds the tray menu in code: two buttons with a thin line between them in a fixed-size column.
 * A click on either hides the menu and emits signal_trayAction with the matching action, leaving
 * the work to whoever is connected. The static placement function only computes a position and
 * moves nothing.
 */
#include "traymenuwidget.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

#include "log.h"

TrayMenuWidget::TrayMenuWidget(QWidget* parent) : BannedTimeItem(parent) {
    setObjectName("TrayMenuWidget");
    setFixedSize(128, 78);
    // The base's window flags: a toolkit popup would grab the pointer, and the outside-click watch
    // already hides the menu at a click anywhere else.
    setStyleSheet("QWidget{font-family:\"微软雅黑\";}");
    auto* column = new QVBoxLayout(this);
    column->setObjectName("verticalLayout");
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto* open = new QPushButton(QStringLiteral("打开主面板"), this);
    open->setObjectName("pushButton_openMainFrom");
    open->setFixedHeight(30);
    open->setMinimumWidth(112);
    open->setMaximumWidth(128);
    auto* line = new QFrame(this);
    line->setObjectName("line");
    line->setFixedHeight(1);
    line->setStyleSheet("background:#dde7e3;");
    auto* exit = new QPushButton(QStringLiteral("退出"), this);
    exit->setObjectName("pushButton_exit");
    exit->setFixedHeight(30);
    exit->setMinimumWidth(112);
    exit->setMaximumWidth(128);
    column->addWidget(open);
    column->addWidget(line);
    column->addWidget(exit);
    // The rows take 30 + 1 + 30 = 61 of the 78 pixels; the stretch absorbs the other 17 below
    // them.
    column->addStretch();
    // The selectors match by object name, so renaming a button means changing its style sheet too.
    open->setStyleSheet(
        "QPushButton#pushButton_openMainFrom{border-top-left-radius:4px;border-top-right-radius:4px;"
        "background:#ffffff;font-size:12px;border:none;color:#404345;}"
        "QPushButton#pushButton_openMainFrom:hover{background:#1a6fe3;font-size:12px;border:none;color:#"
        "ffffff;}");
    exit->setStyleSheet(
        "QPushButton#pushButton_exit{border-bottom-left-radius:4px;border-bottom-right-radius:4px;"
        "background:#ffffff;font-size:12px;border:none;color:#404345;}"
        "QPushButton#pushButton_exit:hover{background:#1a6fe3;font-size:12px;border:none;color:#ffffff;}");
    // Connected explicitly, since no setupUi runs here to link the slots by name; doing both would
    // run each slot twice per click.
    connect(open, &QPushButton::clicked, this, &TrayMenuWidget::on_pushButton_openMainFrom_clicked);
    connect(exit, &QPushButton::clicked, this, &TrayMenuWidget::on_pushButton_exit_clicked);
}

void TrayMenuWidget::on_pushButton_openMainFrom_clicked() {
    // Hidden first, so directly connected receivers run with the menu already gone.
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
    // With the screen top at 0, an icon at top 0 and a menu 78 high give y = -78, so the menu goes
    // below the icon.
    if (y < screen.top()) y = icon.bottom() + 1;
    // QRect::right() is left + width - 1, hence the + 1. On a screen 1920 wide starting at 0, an
    // icon at 1900 and a 128 wide menu give 1836, pulled back to 1792.
    x = qBound(screen.left(), x, screen.right() + 1 - menu.width());
    y = qBound(screen.top(), y, screen.bottom() + 1 - menu.height());
    return QPoint(x, y);
}
