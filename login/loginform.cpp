#include "loginform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "log.h"
#include "systeminformation.h"

LoginForm::LoginForm(QWidget* parent) : QDialog(parent) {
    LogWrite(LOG_DEBUG, "LoginForm Construction Init...");
    setWindowTitle(QStringLiteral("Vantrel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("登录"), this));
    resize(430, 330);
    SystemInformation::Instance();
}

LoginForm::~LoginForm() {
    LogWrite(LOG_DEBUG, "LoginForm Destruction Init...");
    LogWrite(LOG_DEBUG, "LoginForm Close ... Process wants Quit...");
    SystemInformation::Instance()->Save();
    qApp->quit();
}

void LoginForm::slot_Close() {
    SystemInformation::Instance()->Save();
    qApp->quit();
}

void LoginForm::slot_Quit() { slot_Close(); }

void LoginForm::closeEvent(QCloseEvent* event) {
    SystemInformation::Instance()->Save();
    qApp->quit();
    event->accept();
}
