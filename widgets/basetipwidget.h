#pragma once

#include "basedialog.h"
// Callers reach the form's widgets, so its generated class comes with this header.
#include "ui_basetipwidget.h"

// The client's message and question box: title "提示", an icon, the message, "确定" and "取消".
// Callers act on the signals, not on exec()'s result: closing always ends exec() as rejected.
class BaseTipWidget : public BaseDialog {
    Q_OBJECT

public:
    explicit BaseTipWidget(QWidget* parent = nullptr);
    ~BaseTipWidget() override;

    // The message as plain text, whatever it holds.
    void setMessageText(const QString& text);
    // A modal notice with only "确定", deleted when it returns. Whoever called it may be gone by then
    // (the session can end inside the loop): callers touch nothing of theirs afterwards.
    static void showNotice(const QString& text);
    // Also shows the cancel button, which a plain notice hides.
    void setCancelButtonText(const QString& text);

    // Public so that callers can hide or relabel the buttons.
    Ui::BaseTipWidget* ui;

signals:
    // Emitted before the box closes.
    void signal_okClicked();
    // Emitted after the box was closed by the cancel or the close button.
    void signal_cancelClicked();

public slots:
    void on_pushButton_ok_clicked();
    void slot_close();

protected:
    // Moving is left to the frameless helper.
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
};
