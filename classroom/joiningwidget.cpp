#include "joiningwidget.h"

#include <QMovie>

#include "ui_joiningwidget.h"

JoiningWidget::JoiningWidget(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::JoiningWidget),
      m_movie(new QMovie(":/ClassRoom/Resources/ClassRoom/joining.gif")) {
    ui->setupUi(this);
    ui->label->setMovie(m_movie);
    m_movie->start();
}

JoiningWidget::~JoiningWidget() {
    m_movie->stop();
    delete m_movie;
    delete ui;
}
