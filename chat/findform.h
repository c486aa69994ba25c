#pragma once

#include <list>

#include "basedialog.h"
#include "nim_user_def.h"
#include "userinfo.h"

namespace Ui {
class FindForm;
}

// The user search: an exact IM account id is asked for its name card; the found user is offered with an
// add button, else "not found" shows.
class FindForm : public BaseDialog {
    Q_OBJECT
public:
    explicit FindForm(QWidget* parent = nullptr);
    ~FindForm() override;

    const UserInfo& foundUser() const { return m_found; }

signals:
    void signal_AddFriend(UserInfo& info);

public slots:
    void slot_search();
    void slot_close();
    void slot_showAddFriend();
    void slot_FindFriendCardCallBack(const std::list<nim::UserNameCard>& cards);

protected:
    // Enter searches; other keys get the standard dialog handling (Escape hides the window).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showNotFound();

    UserInfo m_found;
    Ui::FindForm* ui;
};
