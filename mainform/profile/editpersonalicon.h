#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPoint>
#include <QString>

namespace Ui {
class EditPersonalIcon;
}

// The small modal dialog that replaces the user's own avatar: a PNG or JPEG under 1 MiB, previewed, then
// uploaded to the user centre with the profile change.
class EditPersonalIcon : public QDialog {
    Q_OBJECT
public:
    explicit EditPersonalIcon(QString iconUrl);
    ~EditPersonalIcon() override;

signals:
    // The new avatar URL the user centre returned.
    void signal_ChangeHeadImage(QString& filePath);
    // The dialog has closed and may be released; follows every close.
    void signal_DeleteEditIcon();

public slots:
    void Closed();
    void slot_openFile();
    void slot_SaveHeadImage();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void done(int result) override;

private:
    Ui::EditPersonalIcon* ui;
    QString m_chosenPath;    // the file dialog's last answer, empty after a cancel
    QString m_acceptedPath;  // the picture "保存修改" uploads, empty until one is accepted
    QByteArray m_uploadText;
    // The pointer's offset in the dialog when a drag the window system could not take began.
    QPoint m_dragStart;
    bool m_dragByHand = false;
};
