#pragma once

#include <QWidget>

namespace Ui {
class SizePromptBox;
}

// The size of the picked area or window, with a warning beside it when the size lies outside the limits.
class SizePromptBox : public QWidget {
    Q_OBJECT
public:
    explicit SizePromptBox(QWidget* parent = nullptr);
    ~SizePromptBox() override;

    void setSizeText(const QString& text);
    // Shows the warning and fits the box to it.
    void setPrompt(const QString& text);
    void hidePrompt();

    QString sizeText() const;
    QString prompt() const;
    bool promptShown() const;

private:
    Ui::SizePromptBox* ui;
};
