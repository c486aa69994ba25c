#pragma once

#include <QWidget>

class QButtonGroup;
class QToolButton;

// The popup of a member row: mute, kick, add friend, private chat (button ids 0-3).
class PersonnelOperatForm : public QWidget {
    Q_OBJECT
public:
    explicit PersonnelOperatForm(QWidget* parent = nullptr);

    void hideMuteButton();
    void hideKickButton();
    void hidePrivateChatButton();
    void setMuteButtonText(const QString& text);
    // The reduced popup: only "添加好友", 25 px high.
    void reduceToAddFriend();

signals:
    void signal_buttonClicked(int i);

private:
    QWidget* m_inner;
    QButtonGroup* m_group;
    QToolButton* m_mute;
    QToolButton* m_kick;
    QToolButton* m_addFriend;
    QToolButton* m_privateChat;
};
