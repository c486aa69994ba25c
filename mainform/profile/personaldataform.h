#pragma once

#include <QPointer>
#include <QString>

#include "basedialog.h"
#include "userinfo.h"

class EditPersonalIcon;
class ErrorHint;

namespace Ui {
class PersonalDataForm;
}

// A profile: the user's own (editable, sent to the user centre, with the avatar editor) or a contact's
// (read-only, with the remark the user keeps for a friend, handed back to the opener).
class PersonalDataForm : public BaseDialog {
    Q_OBJECT
public:
    explicit PersonalDataForm(QWidget* parent = nullptr);
    ~PersonalDataForm() override;

    // Fills the display with the logged-in user's data and shows the window.
    void showSelfInfo();
    // Fills the display with a contact's data and shows the window; openers then run it modally.
    void showFriendInfo(const UserInfo& info);

signals:
    void signal_ChangeNickAndSignature(QString nick, QString signature);
    void signal_ChangeHeadImage(QString& url);
    void signal_ChangeAlias(QString alias);

public slots:
    void slot_ShowEditRemark();
    void slot_ShowEditWidget();
    void slot_Close();
    void slot_SaveModifyFriendInfo();
    void slot_CancelModifyFriendInfo();
    void slot_SaveSelfInfo();
    void slot_CancelSelfInfo();
    void slot_showEditIcon();
    void slot_ChangeHeadImage(QString& HeadFilePath);
    void slot_DeleteEditIcon();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHeadName(const QString& name, bool cutLong);
    void showHint(const QString& text, int below);

    Ui::PersonalDataForm* ui;
    ErrorHint* errorHint = nullptr;
    QPointer<EditPersonalIcon> editIcon;
    // Set by showFriendInfo: the window shows a contact, whose avatar is not the user's to edit.
    bool contactMode = false;
};
