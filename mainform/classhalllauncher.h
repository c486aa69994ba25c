#pragma once

#include <QObject>
#include <QPointer>

#include "classhallform.h"
#include "classinfo.h"
#include "classiteminfo.h"
#include "userinfo.h"

class QWidget;

// Opens the classroom window for the main window and keeps at most one: entering the class that is open
// brings its window forward, entering another asks first whether to close the open one. The main window
// owns it and hands it its slot_OnJoinMyClass and slot_classHallClose.
class ClassHallLauncher : public QObject {
    Q_OBJECT
public:
    explicit ClassHallLauncher(QWidget* mainWindow, QObject* parent = nullptr);
    // An open classroom leaves its class.
    ~ClassHallLauncher() override;

    ClassHallForm* classHall() const { return m_classHall; }
    // The class record a classroom window starts from: the card's fields, every other one at its default.
    static ClassInfo classInfoFromCard(const zq_mainform::ClassItemInfo& card);

public slots:
    void slot_OnJoinMyClass(const zq_mainform::ClassItemInfo& card);
    // The open classroom leaves its class at once and is deleted as soon as no call of it is running.
    void slot_classHallClose();

signals:
    // The classroom's member actions, for the main window.
    void signal_AddFriend(UserInfo& info);
    void signal_chatForm(const UserInfo& info);

private:
    void release(ClassHallForm* form);

    QPointer<QWidget> m_mainWindow;
    QPointer<ClassHallForm> m_classHall;
};
