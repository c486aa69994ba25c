#pragma once

// Drives the login window as a user would, for the suites that need a real session. Header only: its
// users link the login library themselves.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "loginform.h"
#include "mainform.h"
#include "tempworkdir.h"

// The session's main window, or null.
inline MainForm* FindMainForm() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<MainForm*>(widget)) return form;
    return nullptr;
}

// Types the account and password, presses 登录 and waits up to 15 s for the main window.
inline MainForm* LogInThroughTheWindow(LoginForm* login, const QString& account, const QString& password) {
    login->findChild<QComboBox*>("comboBox_name")->setEditText(account);
    login->findChild<QLineEdit*>("lineEdit_password")->setText(password);
    QTest::mouseClick(login->findChild<QPushButton*>("pushButton_login"), Qt::LeftButton);
    if (!QTest::qWaitFor([] { return FindMainForm() != nullptr; }, 15000)) return nullptr;
    return FindMainForm();
}

// The user's data and runtime folders inside the test's directory: the remembered-password key and the
// one-login-per-account locks stay there.
inline void UsePrivateUserDirs(const TempWorkDir& work) {
    qputenv("XDG_DATA_HOME", work.file("data").toLocal8Bit());
    QDir().mkpath(work.file("run"));
    qputenv("XDG_RUNTIME_DIR", work.file("run").toLocal8Bit());
}
