#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// One row of the on-mic queue: "<nick>." and the row's state (connecting, on the microphone, failed).
class MicSequenceItem : public QWidget {
    Q_OBJECT
public:
    explicit MicSequenceItem(QWidget* parent = nullptr);

    void setUserId(qint64 id) { m_userId = id; }
    qint64 userId() const { return m_userId; }
    void setNick(const QString& nick) { m_nick = nick; }
    QString nick() const { return m_nick; }

    // Plain text: the name comes from another user.
    void setName(const QString& name);
    QString name() const;
    QString statusText() const;
    bool isHintShown() const;

    // Only connecting changes the flag, so a row stays marked after success or failure.
    void connecting(bool on);
    void succeeded();
    void failed();
    bool isConnecting() const { return m_connecting; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyLook(bool hovered);

    bool m_connecting = false;
    qint64 m_userId = 0;
    QString m_nick;
    QWidget* m_widget;
    QLabel* m_numAndName;
    QLabel* m_volNum;
    QLabel* m_hint;
};
