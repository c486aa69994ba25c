/*
 * Sets up a small frameless popup with a translucent background from its generated form; the one
 * thing to fill in later is the text of its label.
 */
#include "errorhint.h"

#include "ui_errorhint.h"
#include "windowtranslucency.h"

ErrorHint::ErrorHint(QWidget* parent) : QWidget(parent), ui(new Ui::ErrorHint) {
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowTranslucency::instance();
}

ErrorHint::~ErrorHint() { delete ui; }

void ErrorHint::setHintText(QString text) { ui->label_content->setText(text); }
