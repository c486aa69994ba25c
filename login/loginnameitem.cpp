/*
 * Shows one account row and turns mouse input into signals. A left press followed by a release
 * emits the label's text; a click on the button is passed on as a delete request that carries no
 * account name. Entering and leaving the row switch the button and the style sheet together.
 */
#include "loginnameitem.h"

#include <QMouseEvent>

#include "ui_loginnameitem.h"

LoginNameItem::LoginNameItem(QWidget* parent) : QWidget(parent), ui(new Ui::LoginNameItem) {
    ui->setupUi(this);
    setFixedSize(212, 30);
    setStyleSheet(QStringLiteral("font-size:12px;font-family:\"微软雅黑\";"));
    ui->pushButton->hide();
    connect(ui->pushButton, &QPushButton::clicked, this, &LoginNameItem::signal_deleteItem);
}

LoginNameItem::~LoginNameItem() { delete ui; }

void LoginNameItem::setAccount(const QString& text) {
    ui->label->setText(text);
    account = text;
}

void LoginNameItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed = true;
    event->accept();
}

void LoginNameItem::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A right click never sets the flag, so its release chooses nothing.
    if (!pressed) return;
    pressed = false;
    emit signal_itemText(ui->label->text());
}

void LoginNameItem::enterEvent(QEvent* event) {
    ui->pushButton->show();
    setStyleSheet(QStringLiteral("background:#1a6fe3;color:#ffffff;"));
    QWidget::enterEvent(event);
}

void LoginNameItem::leaveEvent(QEvent* event) {
    ui->pushButton->hide();
    setStyleSheet(QStringLiteral("background:transparent;color:#000000;"));
    QWidget::leaveEvent(event);
}
