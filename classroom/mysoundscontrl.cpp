/*
 * Keeps a check box in view and opens a slider beside it on hover, passing the user's input on as
 * signals. Entering and leaving change the width and then emit signal_position, so a receiver that
 * moves the control already reads the new width.
 */
#include "mysoundscontrl.h"

#include "ui_mysoundscontrl.h"

mySoundsContrl::mySoundsContrl(int mode, QWidget* parent) : QWidget(parent), ui(new Ui::mySoundsContrl), m_mode(mode) {
    ui->setupUi(this);
    ui->checkBox->show();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_InputMethodTransparent);
    setMouseTracking(true);
    ui->horizontalSlider->hide();
    setFixedWidth(50);
    // clicked reports user clicks only, so setChecked() sends no signal_checked.
    connect(ui->checkBox, &QCheckBox::clicked, this, &mySoundsContrl::signal_checked);
    // valueChanged also fires for setValue() when the value really changes, so receivers hear
    // programmatic changes too.
    connect(ui->horizontalSlider, &QSlider::valueChanged, this, &mySoundsContrl::signal_VolValueChanged);
}

mySoundsContrl::~mySoundsContrl() { delete ui; }

int mySoundsContrl::value() const { return ui->horizontalSlider->value(); }
void mySoundsContrl::setValue(int value) { ui->horizontalSlider->setValue(value); }
void mySoundsContrl::setChecked(bool checked) { ui->checkBox->setChecked(checked); }
bool mySoundsContrl::isChecked() const { return ui->checkBox->isChecked(); }
void mySoundsContrl::setSliderEnabled(bool enabled) { ui->horizontalSlider->setEnabled(enabled); }
bool mySoundsContrl::isSliderEnabled() const { return ui->horizontalSlider->isEnabled(); }

void mySoundsContrl::enterEvent(QEvent* event) {
    QWidget::enterEvent(event);
    ui->horizontalSlider->show();
    setFixedWidth(220);
    emit signal_position();
}

void mySoundsContrl::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    ui->horizontalSlider->hide();
    setFixedWidth(50);
    emit signal_position();
}
