/*
 * Shows a still picture of the desktop in a full-screen widget and lets the user cut a piece out
 * of it. startCapture fills the shared Desktop before the widget appears; left-button and move
 * events go to m_selection, whose answers decide on a repaint. paintEvent does more than draw: it
 * lets m_selection settle the selected rectangle, places the tool bar by it and finally commits a
 * released drag. selectedPicture cuts that same rectangle from the picture without the veil, for
 * saving and confirming alike. Ending a capture only hides the widget, so the next startCapture
 * can reuse it.
 */
#include "shutscreenpixmap.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "desktoppicture.h"
#include "screengrabber.h"
#include "log.h"
#include "userfiles.h"

namespace {

const QColor kSelectionBlue(26, 111, 227);

// The veil: black at alpha 100 over the desktop keeps 155 / 255 of every channel.
constexpr int kVeilKeep = 255 - 100;

}  // namespace

// Kept between captures and shared: a display connection, a shared-memory segment and two screen-sized
// pictures for every open chat window would cost tens of MB apiece, and only one capture shows at a time.
struct ShutScreenPixmap::Desktop {
    std::unique_ptr<kvos::ScreenGrabber> grabber;
    QImage picture;
    // The picture under the veil, composed once per capture so a drag repaints by copying.
    QImage veiled;

    // The static pointer is weak, so the tools alone keep the pictures alive: the last one to go
    // frees them and the next one made builds them anew. While a Desktop exists it is returned as
    // it is and the screen argument is not looked at.
    static std::shared_ptr<Desktop> shared(const QSize& screen) {
        static std::weak_ptr<Desktop> current;
        std::shared_ptr<Desktop> desktop = current.lock();
        if (desktop) return desktop;
        desktop = std::make_shared<Desktop>();
        desktop->grabber = kvos::ScreenGrabber::create();
        kvos::prepareDesktopPicture(*desktop->grabber, screen, &desktop->picture, &desktop->veiled);
        current = desktop;
        return desktop;
    }
};

ShutScreenPixmap::ShutScreenPixmap()
    : QWidget(nullptr), m_desktop(Desktop::shared(QApplication::desktop()->geometry().size())) {
    setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    resetSelection();

    m_finishButton = new QPushButton("确定");
    m_saveButton = new QPushButton("保存");
    m_reselectButton = new QPushButton("重选");
    m_cancelButton = new QPushButton("取消");
    for (QPushButton* button : {m_finishButton, m_saveButton, m_reselectButton, m_cancelButton})
        button->setFixedSize(52, 25);

    m_toolLayout = new QHBoxLayout;
    m_toolLayout->addWidget(m_reselectButton);
    m_toolLayout->addWidget(m_cancelButton);
    m_toolLayout->addWidget(m_saveButton);
    m_toolLayout->addWidget(m_finishButton);
    m_toolBar = new QWidget(this);
    // Setting the layout makes the four buttons children of the tool bar, which then deletes them.
    m_toolBar->setLayout(m_toolLayout);
    m_toolBar->hide();

    setStyleSheet(
        "QPushButton{font-size:12px;color:#ffffff;font-family:\"微软雅黑\";border:none;"
        "border-image:url(:/PersonForm/Resources/PersonForm/button_save_default.png);}"
        "QPushButton:hover{border-image:url(:/PersonForm/Resources/PersonForm/button_save_hover.png);}"
        "QPushButton:pressed{border-image:url(:/PersonForm/Resources/PersonForm/button_save_default.png);}");

    connect(m_saveButton, &QPushButton::clicked, this, &ShutScreenPixmap::slot_savePixmap);
    connect(m_finishButton, &QPushButton::clicked, this, &ShutScreenPixmap::slot_finishPixmap);
    connect(m_reselectButton, &QPushButton::clicked, this, &ShutScreenPixmap::slot_cancelSelectedRect);
    connect(m_cancelButton, &QPushButton::clicked, this, &ShutScreenPixmap::slot_quit);
}

ShutScreenPixmap::~ShutScreenPixmap() = default;

void ShutScreenPixmap::startCapture() {
    const QRect desktop = QApplication::desktop()->geometry();
    // Grabbed before show(), or the tool would be in its own picture.
    kvos::grabDesktopPicture(*m_desktop->grabber, desktop.size(), "screenshot", &m_desktop->picture,
                             &m_desktop->veiled, kVeilKeep);
    setFixedSize(desktop.width(), desktop.height());
    // Without a window manager to make it full screen, it is placed over the desktop itself.
    move(desktop.topLeft());
    show();
    // With the picture drawn at the widget's origin, mouse positions, selection and picture pixels
    // share one coordinate system and need no conversion.
    m_originX = 0;
    m_originY = 0;
    m_desktopWidth = desktop.width();
    m_desktopHeight = desktop.height();
    m_selection.setDesktopSize(m_desktopWidth, m_desktopHeight);
    resetSelection();
    if (isHidden()) show();
    raise();
    activateWindow();
}

QImage ShutScreenPixmap::selectedPicture() const {
    // The rectangle set by the latest paint, not by the latest mouse event.
    const QRect selected = m_selection.selected();
    // copy() of an empty rectangle would give the whole desktop.
    return selected.isEmpty() ? QImage() : m_desktop->picture.copy(selected);
}

void ShutScreenPixmap::resetSelection() {
    m_selection.reset();
    setCursor(Qt::CrossCursor);
}

void ShutScreenPixmap::slot_cancelSelectedRect() {
    resetSelection();
    m_toolBar->hide();
    update();
}

void ShutScreenPixmap::slot_savePixmap() {
    const QString answer = QFileDialog::getSaveFileName(this, "保存图片", "./save.png", "(*.png)");
    // A cancelled dialog leaves the tool and its selection as they were.
    if (answer.isEmpty()) return;
    const QString path = ScreenSelection::saveAsName(answer);
    if (!kvos::SavePrivateImage(selectedPicture(), path))
        LogWrite(LOG_WARMING, "screenshot: cannot save %s", qPrintable(path));
    hide();
    m_toolBar->hide();
}

void ShutScreenPixmap::slot_finishPixmap() {
    const QString dir = kvos::UserFileFolder("image");
    const QString path = ScreenSelection::confirmPath(dir, QDateTime::currentDateTime());
    // Only a written file is reported: the owner inserts the path as a picture.
    if (kvos::SavePrivateImage(selectedPicture(), path))
        emit signal_finishPixmap(path);
    else
        LogWrite(LOG_WARMING, "screenshot: nothing written to %s", qPrintable(path));
    hide();
    m_toolBar->hide();
}

void ShutScreenPixmap::slot_quit() {
    // No signal and no file; the selection stays until startCapture resets it.
    hide();
    m_toolBar->hide();
}

void ShutScreenPixmap::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press moves nothing yet, so the repaint waits for the first move or the release.
        m_selection.press(event->pos());
    } else if (event->button() == Qt::RightButton) {
        hide();
        m_toolBar->hide();
    }
}

void ShutScreenPixmap::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_selection.release(event->pos())) update();
}

void ShutScreenPixmap::mouseDoubleClickEvent(QMouseEvent*) {
    // The first click of the pair may already have started and released a move; state 5 counts as
    // finished even before a paint commits it.
    if (!m_selection.canFinish()) return;
    slot_finishPixmap();
    hide();
}

void ShutScreenPixmap::mouseMoveEvent(QMouseEvent* event) {
    if (m_selection.move(event->pos())) update();
    setCursor(m_selection.cursorAt(event->pos()));
    // Qt sends moves without a pressed button only when tracking is on; from here the cursor can
    // change over the handles without a drag.
    setMouseTracking(true);
}

void ShutScreenPixmap::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        resetSelection();
        hide();
    }
}

void ShutScreenPixmap::paintEvent(QPaintEvent*) {
    m_painter.begin(this);
    m_painter.setPen(QPen(kSelectionBlue, 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    m_painter.drawImage(m_originX, m_originY, m_desktop->veiled);

    // Must come before selected() and handles() are read, since it updates both.
    if (m_selection.paintStep()) {
        const QRect selected = m_selection.selected();
        // The frame comes first: its line is 2 wide, and the picture drawn next covers the part
        // inside the selection.
        m_painter.drawRect(selected);
        // Drawn straight from the desktop picture: a drag repaints at every move, so nothing is copied.
        if (!selected.isEmpty()) m_painter.drawImage(selected.topLeft(), m_desktop->picture, selected);
        for (int i = 0; i < 8; ++i) m_painter.fillRect(m_selection.handles()[i], kSelectionBlue);

        const QRect info = m_selection.infoBoxRect();
        m_painter.fillRect(info, QColor(239, 234, 228, 200));
        QFont font("微软雅黑");
        font.setPixelSize(12);
        m_painter.setFont(font);
        m_painter.setPen(Qt::black);
        m_painter.drawText(info, Qt::AlignLeft | Qt::AlignVCenter, m_selection.infoText());

        m_toolBar->move(m_selection.toolBarPos(m_toolBar->width()));
        m_toolBar->show();
    }
    m_painter.end();
    // Only now, after drawing, does state 5 or 7 return to 2: paintStep had to work out the
    // rectangle from the drag points, which this clears.
    m_selection.commitReleased();
}
