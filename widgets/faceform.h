#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace Ui {
class FaceForm;
}

// The emoticon picker: a popup grid of the compiled-in emoticons, ten to a row, with a thin scroll bar
// of its own. A click reports the emoticon's resource path (":/Face/[大笑]") and closes the popup; it is
// kept for the next showing.
class FaceForm : public QWidget {
    Q_OBJECT

public:
    explicit FaceForm(QWidget* parent = nullptr);
    ~FaceForm() override;

signals:
    void signal_imagePath(QString path);

private slots:
    void slot_buttonClicked(QAbstractButton* button);
    void slot_setVerScrollValue(int value);
    void slot_setInfoVerScorollValue(int value);
    void slot_setInfoVerScorollRange(int minimum, int maximum);

private:
    Ui::FaceForm* ui;
    QButtonGroup* m_buttonGroup;
    QStringList m_imagePaths;
};
