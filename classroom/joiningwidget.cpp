#include "joiningwidget.h"

#include <QMovie>

#include "ui_joiningwidget.h"

JoiningWidget::JoiningWidget(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::JoiningWidget),
      m_movie(new QMovie(":/ClassRoom/Resources/ClassRoom/joining.gif")) {
    ui->setupUi(this);
    ui->label->setMovie(m_movie);
}

// The animation runs only while it can be seen: hidden, it would still decode a GIF frame on the GUI
// thread at every step for the whole class.
void JoiningWidget::showEvent(QShowEvent* event) {
    m_movie->start();
    QWidget::showEvent(event);
}

void JoiningWidget::hideEvent(QHideEvent* event) {
    m_movie->stop();
    QWidget::hideEvent(event);
}

JoiningWidget::~JoiningWidget() {
    m_movie->stop();
    delete m_movie;
    delete ui;
}
