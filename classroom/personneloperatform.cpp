/*
 * Shows a popup of four actions and reports a click as one signal carrying the button's id. The
 * caller tailors it beforehand by hiding buttons or changing the mute text; nothing here shows a
 * hidden button again, so a reduced popup stays reduced.
 */
#include "personneloperatform.h"

#include <QButtonGroup>

#include "ui_personneloperatform.h"

PersonnelOperatForm::PersonnelOperatForm(QWidget* parent)
    : QWidget(parent), ui(new Ui::PersonnelOperatForm), m_group(new QButtonGroup(this)) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::NoDropShadowWindowHint);
    // The window itself is translucent, so this inner widget has to paint the visible background.
    ui->widget->setAttribute(Qt::WA_StyledBackground);
    // These ids are what signal_buttonClicked carries, so receivers depend on them.
    m_group->addButton(ui->toolButton_Banned, 0);
    m_group->addButton(ui->toolButton_outofClass, 1);
    m_group->addButton(ui->toolButton_addfriend, 2);
    m_group->addButton(ui->toolButton_privateChat, 3);
    connect(m_group, &QButtonGroup::idClicked, this, &PersonnelOperatForm::signal_buttonClicked);
}

PersonnelOperatForm::~PersonnelOperatForm() { delete ui; }

void PersonnelOperatForm::hideMuteButton() { ui->toolButton_Banned->hide(); }
void PersonnelOperatForm::hideKickButton() { ui->toolButton_outofClass->hide(); }
void PersonnelOperatForm::hidePrivateChatButton() { ui->toolButton_privateChat->hide(); }
void PersonnelOperatForm::setMuteButtonText(const QString& text) { ui->toolButton_Banned->setText(text); }

void PersonnelOperatForm::reduceToAddFriend() {
    hideMuteButton();
    hideKickButton();
    hidePrivateChatButton();
    setMinimumHeight(25);
    setMaximumHeight(25);
    ui->widget->setMinimumHeight(25);
    ui->widget->setMaximumHeight(25);
}
