#pragma once

#include <QWidget>

class QButtonGroup;

namespace Ui {
class PersonnelOperatForm;
}

// The popup of a member row: mute, kick, add friend, private chat (button ids 0-3).
class PersonnelOperatForm : public QWidget {
    Q_OBJECT
public:
    explicit PersonnelOperatForm(QWidget* parent = nullptr);
    ~PersonnelOperatForm() override;

    void hideMuteButton();
    void hideKickButton();
    void hidePrivateChatButton();
    void setMuteButtonText(const QString& text);
    // The reduced popup: only "添加好友", 25 px high.
    void reduceToAddFriend();

signals:
    void signal_buttonClicked(int i);

private:
    Ui::PersonnelOperatForm* ui;
    QButtonGroup* m_group;
};
