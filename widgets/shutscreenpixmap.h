#pragma once

#include <QPainter>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

#include "screenselection.h"

class QHBoxLayout;
class QPushButton;

// The region screenshot tool: freezes the desktop under a dark veil, lets the user drag, move and resize
// a selection, and writes it as a PNG (0600) into "<app dir>/image" on confirm, or into the user's own
// data folder where the program's folder cannot be written (reported by signal_finishPixmap), or to a
// chosen file on save as. Hidden between captures and reused: what a capture
// needs is set up when the tool is made, so the first click costs what later ones do.
class ShutScreenPixmap : public QWidget {
    Q_OBJECT

public:
    ShutScreenPixmap();
    ~ShutScreenPixmap() override;

    // Takes a fresh desktop picture and starts again with nothing selected.
    void startCapture();
    void resetSelection();

    // The rules the tool follows, for those who drive or test it.
    const ScreenSelection& selection() const { return m_selection; }
    QWidget* toolBar() const { return m_toolBar; }

signals:
    void signal_finishPixmap(QString fileName);

public slots:
    void slot_cancelSelectedRect();
    void slot_savePixmap();
    void slot_finishPixmap();
    void slot_quit();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The desktop under the selection as last painted; null for none.
    QImage selectedPicture() const;

    QHBoxLayout* m_toolLayout;
    QWidget* m_toolBar;
    QPainter m_painter;
    struct Desktop;
    // The grabber and the desktop pictures, shared by the tools of the process.
    std::shared_ptr<Desktop> m_desktop;
    ScreenSelection m_selection;
    QPushButton* m_saveButton;
    QPushButton* m_finishButton;
    QPushButton* m_reselectButton;
    QPushButton* m_cancelButton;
    int m_desktopWidth = 0;
    int m_desktopHeight = 0;
    int m_originX = 0;
    int m_originY = 0;
};
