#pragma once

#include <QString>

#include "basedialog.h"

class QMovie;

namespace Ui {
class ShowImage;
}

// The process-wide picture viewer: GIF files play as movies, other pictures show at their own size.
class ShowImage : public BaseDialog {
    Q_OBJECT

public:
    explicit ShowImage(QWidget* parent = nullptr);
    ~ShowImage() override;

    // Made on first use, never deleted.
    static ShowImage* Instance();

    // Loads the picture and places the window; the caller shows it.
    void showImage(QString path);

public slots:
    void slot_pushClose();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMovie* m_movie = nullptr;
    Ui::ShowImage* ui;
};
