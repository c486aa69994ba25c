/*
 * Shows a message and turns its buttons into two signals. The close and cancel buttons share
 * slot_close, while the OK slot is connected by its name in setupUi. showNotice wraps the same box
 * in a blocking call.
 */
#include "basetipwidget.h"

BaseTipWidget::BaseTipWidget(QWidget* parent) : BaseDialog(parent), ui(new Ui::BaseTipWidget) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &BaseTipWidget::slot_close);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &BaseTipWidget::slot_close);
}

BaseTipWidget::~BaseTipWidget() { delete ui; }

// Plain: a message may hold a peer's text, which must show as written, never as markup or entities.
void BaseTipWidget::setMessageText(const QString& text) { ui->textEdit_msg->setPlainText(text); }

void BaseTipWidget::showNotice(const QString& text) {
    auto* box = new BaseTipWidget(nullptr);
    box->ui->pushButton_cancel->hide();
    box->setMessageText(text);
    // Runs a nested event loop, so other events are handled before the delete below.
    box->exec();
    delete box;
}

void BaseTipWidget::setCancelButtonText(const QString& text) {
    ui->pushButton_cancel->setText(text);
    ui->pushButton_cancel->show();
}

void BaseTipWidget::on_pushButton_ok_clicked() {
    emit signal_okClicked();
    close();
}

// The reverse order of the OK slot: receivers of this signal find the box already closed.
void BaseTipWidget::slot_close() {
    close();
    emit signal_cancelClicked();
}

// An empty body keeps the base handlers from running and leaves the event accepted, so it does not
// travel on to a parent.
void BaseTipWidget::mouseMoveEvent(QMouseEvent*) {}

void BaseTipWidget::moveEvent(QMoveEvent*) {}
