#pragma once

#include <QDialog>

class CUINcFramelessHelper;

// Frameless dialog that is moved by its body and resized by its edges.
class myDialog : public QDialog {
    Q_OBJECT

public:
    explicit myDialog(QWidget* parent = nullptr);
    ~myDialog() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CUINcFramelessHelper* m_framelessHelper;
};
