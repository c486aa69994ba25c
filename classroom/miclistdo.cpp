/*
 * Builds a small frameless popup with two stacked buttons and passes their clicks on as signals.
 * It keeps no row or user, so the receiver has to know whom a click concerns. The popup does not
 * close itself on a button click.
 */
#include "miclistdo.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QPushButton* MenuButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    button->setFixedSize(77, 20);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        "QPushButton{font:12px \"微软雅黑\";color:#404345;background:transparent;border:none;}"
        "QPushButton:hover{color:#ffffff;background-color:#3887f0;}");
    return button;
}
}  // namespace

MicListDo::MicListDo(QWidget* parent) : BaseWidget(parent) {
    setWindowTitle("MicListDo");
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    // Without the translucent window the body's rounded corners would sit on an opaque rectangle.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedSize(95, 72);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    auto* body = new QWidget(this);
    body->setObjectName("widget");
    body->setFixedSize(77, 54);
    body->setStyleSheet("#widget{border-radius:4px;\nbackground-color: rgb(255, 255, 255);}");
    grid->addWidget(body, 0, 0);

    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_top = MenuButton(body, "pushButton_top", "提上麦");
    m_bottom = MenuButton(body, "pushButton_bottom", "踢下麦");
    // The two equal spacers centre the buttons: 54 px of body less 2 x 20 px of buttons leaves 7
    // px above and below.
    column->addItem(new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column->addWidget(m_top);
    column->addWidget(m_bottom);
    column->addItem(new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Expanding));

    connect(m_top, &QPushButton::clicked, this, &MicListDo::signal_top);
    connect(m_bottom, &QPushButton::clicked, this, &MicListDo::signal_bottom);
}
