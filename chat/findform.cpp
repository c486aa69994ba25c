/*
 * Asks for the name card of the typed account id and shows the answer. slot_search sends the
 * request, the card comes back through UserCallback's signal, and slot_FindFriendCardCallBack
 * fills m_found and the labels. The add button then emits m_found to whoever handles friend
 * requests. Page 0 of the stacked widget holds the result and page 1 the "not found" notice.
 */
#include "findform.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

#include "log.h"
#include "recpictoround.h"
#include "usercallback.h"
#include "usermodule.h"
#include "ui_findform.h"

FindForm::FindForm(QWidget* parent) : BaseDialog(parent), ui(new Ui::FindForm) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    for (QWidget* styled : {ui->widget, ui->widget_3, ui->page_result})
        styled->setAttribute(Qt::WA_StyledBackground);
    // Shown once a search finds somebody.
    ui->widget_info->hide();
    ui->lineEdit_search->setFocus();
    connect(ui->toolButton_search, &QToolButton::clicked, this, &FindForm::slot_search);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &FindForm::slot_close);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &FindForm::showMinimized);
    connect(ui->pushButton_addFriend, &QPushButton::clicked, this, &FindForm::slot_showAddFriend);
    // The emitting thread waits until the slot has returned, so the signal must come from a thread
    // other than this form's; from the same thread it would deadlock.
    connect(nim_zelquor::UserCallback::GetInstance(),
            &nim_zelquor::UserCallback::signal_GetUserNameCardOnceCallBack, this,
            &FindForm::slot_FindFriendCardCallBack, Qt::BlockingQueuedConnection);
}

FindForm::~FindForm() { delete ui; }

void FindForm::slot_search() {
    const std::string accid = ui->lineEdit_search->text().toStdString();
    // The IM layer refuses an empty account id and never answers it: that is a search that found nobody.
    if (accid.empty() || !UserModule::SearchUserCard(accid)) showNotFound();
}

void FindForm::showNotFound() { ui->stackedWidget->setCurrentIndex(1); }

void FindForm::slot_FindFriendCardCallBack(const std::list<nim::UserNameCard>& cards) {
    if (cards.empty()) {
        showNotFound();
        return;
    }
    ui->stackedWidget->setCurrentIndex(0);
    // The search was for one exact id, so the first card is the one used.
    const nim::UserNameCard& card = cards.front();
    m_found.accid = QString::fromStdString(card.GetAccId());
    // The placeholder goes in first, so a user without an icon does not appear with the previous
    // result's picture.
    ui->label_icon->setHeadImagePath(":/MsgVerify/Resources/MsgVerify/touxiang_small.png");
    if (!card.GetIconUrl().empty())
        ui->label_icon->setHeadImage(QString::fromStdString(card.GetIconUrl()), false);
    m_found.nick = QString::fromStdString(card.GetName());
    ui->label_nick->setText(m_found.nick);
    m_found.signature = QString::fromStdString(card.GetSignature());
    ui->widget_info->show();
}

void FindForm::slot_showAddFriend() { emit signal_AddFriend(m_found); }

// Hides the last result and returns to page 0, so a reopened window does not start with an old hit
// or notice. The search text and m_found are kept.
void FindForm::slot_close() {
    ui->widget_info->hide();
    ui->stackedWidget->setCurrentIndex(0);
    close();
}

void FindForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Returning here keeps Enter from QDialog, which would click the default button.
        slot_search();
        return;
    }
    QDialog::keyPressEvent(event);
}
