#include "classhalllauncher.h"

#include <QWidget>

#include "basetipwidget.h"
#include "classhallform.h"
#include "log.h"

ClassHallLauncher::ClassHallLauncher(QWidget* mainWindow, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow) {}

ClassHallLauncher::~ClassHallLauncher() {
    ClassHallForm* form = m_classHall;
    m_classHall = nullptr;
    if (form) release(form);
}

ClassInfo ClassHallLauncher::classInfoFromCard(const zq_mainform::ClassItemInfo& card) {
    ClassInfo info;
    info.classId = card.ClassID;
    info.chatRoomId = card.ChatRoomId;
    info.classStatus = card.status;
    info.role = card.power;
    info.freeType = card.freetype;
    info.className = card.ClassName;
    info.courseName = card.CourseName;
    info.icon = card.icon;
    info.briefing = card.briefing;
    return info;
}

void ClassHallLauncher::slot_OnJoinMyClass(const zq_mainform::ClassItemInfo& card) {
    LogWrite(LOG_DEBUG, "Join ClassRoom Begin...ClassID=%d", card.ClassID);
    if (m_classHall && m_classHall->classInfo().classId == card.ClassID) {
        m_classHall->showNormal();
        return;
    }
    if (m_classHall) {
        const ClassInfo& open = m_classHall->classInfo();
        QPointer<ClassHallLauncher> self(this);
        auto* box = new BaseTipWidget(nullptr);
        box->setMessageText(
            QString::fromUtf8("您确定要关闭%1 %2教室吗?").arg(open.classId).arg(open.courseName));
        box->ui->pushButton_ok->show();
        box->ui->pushButton_cancel->show();
        bool confirmed = false;
        connect(box, &BaseTipWidget::signal_okClicked, this, [&confirmed] { confirmed = true; });
        connect(box, &BaseTipWidget::signal_okClicked, this, &ClassHallLauncher::slot_classHallClose);
        QPointer<BaseTipWidget> guard(box);
        box->exec();
        delete guard.data();
        if (!self) return;
        // Cancelled, or the open classroom went by itself meanwhile: nothing is entered.
        if (m_classHall || !confirmed) return;
    }

    auto* form = new ClassHallForm(classInfoFromCard(card), nullptr);
    m_classHall = form;
    connect(form, &ClassHallForm::signal_close, this, &ClassHallLauncher::slot_classHallClose);
    connect(form, &ClassHallForm::signal_AddFriend, this, &ClassHallLauncher::signal_AddFriend);
    connect(form, &ClassHallForm::signal_chatForm, this, &ClassHallLauncher::signal_chatForm);
    if (m_mainWindow) m_mainWindow->activateWindow();
    form->show();
}

void ClassHallLauncher::slot_classHallClose() {
    if (m_mainWindow) m_mainWindow->activateWindow();
    // A window already let go may still report a close; it must not take the current one with it.
    auto* reporter = qobject_cast<ClassHallForm*>(sender());
    if (reporter && reporter != m_classHall) return;
    ClassHallForm* form = m_classHall;
    m_classHall = nullptr;
    if (form) release(form);
}

void ClassHallLauncher::release(ClassHallForm* form) {
    disconnect(form, nullptr, this, nullptr);
    form->leaveClass();
    form->hide();
    // Deleted from the event loop: the window may be inside one of its own calls (a tip's modal loop),
    // which checks after the tip that the window still exists.
    form->deleteLater();
}
