#pragma once

#include <QDialog>

// The login window: owns the session and is the only place that quits the application.
class LoginForm : public QDialog {
    Q_OBJECT
public:
    explicit LoginForm(QWidget* parent = nullptr);
    ~LoginForm() override;

public slots:
    void slot_Close();
    void slot_Quit();

protected:
    void closeEvent(QCloseEvent* event) override;
};
