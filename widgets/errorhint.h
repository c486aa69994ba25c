#pragma once

#include <QWidget>

namespace Ui {
class ErrorHint;
}

// One line of error text beside an error icon, popped up next to a form field. Being a popup it closes
// at the next click outside it; the owner places and shows it.
class ErrorHint : public QWidget {
    Q_OBJECT

public:
    explicit ErrorHint(QWidget* parent = nullptr);
    ~ErrorHint() override;

    void setHintText(QString text);

private:
    Ui::ErrorHint* ui;
};
