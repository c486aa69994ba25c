/*
 * Shows the picked size in one label and an optional warning in a second one, resizing itself
 * whenever the warning comes or goes.
 */
#include "sizepromptbox.h"

#include "ui_sizepromptbox.h"

SizePromptBox::SizePromptBox(QWidget* parent) : QWidget(parent), ui(new Ui::SizePromptBox) {
    ui->setupUi(this);
}

SizePromptBox::~SizePromptBox() { delete ui; }

void SizePromptBox::setSizeText(const QString& text) { ui->SizeLabel->setText(text); }

void SizePromptBox::setPrompt(const QString& text) {
    ui->PromptLabel->setText(text);
    ui->PromptLabel->show();
    adjustSize();
}

void SizePromptBox::hidePrompt() {
    ui->PromptLabel->hide();
    adjustSize();
}

QString SizePromptBox::sizeText() const { return ui->SizeLabel->text(); }

QString SizePromptBox::prompt() const { return ui->PromptLabel->text(); }

// isHidden() looks only at the label's own flag, so the answer holds even while the box itself
// isn't on screen.
bool SizePromptBox::promptShown() const { return !ui->PromptLabel->isHidden(); }
