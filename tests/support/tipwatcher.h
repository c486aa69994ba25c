#pragma once

// Writes down the text and buttons of every tip box as it shows, before an answerer closes it.
// Header only: its users link the widgets library themselves.
#include <QApplication>
#include <QEvent>
#include <QStringList>

#include <functional>

#include "basetipwidget.h"

class TipWatcher : public QObject {
public:
    TipWatcher() { qApp->installEventFilter(this); }
    ~TipWatcher() override { qApp->removeEventFilter(this); }
    QStringList messages;
    QStringList cancelTexts;  // empty where the cancel button was hidden
    QList<bool> okShown;
    // Called as each tip shows, inside its modal loop.
    std::function<void(BaseTipWidget*)> onShow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* tip = qobject_cast<BaseTipWidget*>(watched)) {
                messages << tip->ui->textEdit_msg->toPlainText();
                cancelTexts << (tip->ui->pushButton_cancel->isHidden() ? QString()
                                                                       : tip->ui->pushButton_cancel->text());
                okShown << !tip->ui->pushButton_ok->isHidden();
                if (onShow) onShow(tip);
            }
        return false;
    }
};
