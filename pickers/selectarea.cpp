/*
 * Lets the user mark a rectangle on a still picture of the desktop. The constructor stacks the
 * picture, a mask and the bar (this widget) in one full-screen container, and the mask's events
 * pass through eventFilter. A left press picks a mode; moves and the release then feed m_current
 * to refresh, which updates the rectangles, bar and size box and asks for a repaint by paintMask.
 * m_committed is the base for moving and resizing, m_working the provisional result, and
 * m_selection what is painted. Accepting emits m_committed; cancelling emits signal_cancal and
 * deletes the object later.
 */
#include "selectarea.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "desktoppicture.h"
#include "log.h"
#include "mousepromptbox.h"
#include "pickergeometry.h"
#include "shareresources.h"
#include "sizepromptbox.h"
#include "ui_selectarea.h"

namespace {
QPen SelectionPen() {
    return QPen(QBrush(QColor("#1a6fe3")), 5.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
}  // namespace

selectArea::selectArea(QWidget* parent) : QWidget(parent), ui(new Ui::selectArea) {
    ShareResources::init();
    ui->setupUi(this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_screenWidth = screen->geometry().width();
        m_screenHeight = screen->geometry().height();
    }

    // The container has no parent, so the destructor has to dispose of it.
    m_container = new QWidget;
    m_container->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_container->setAttribute(Qt::WA_TranslucentBackground);
    m_container->setAttribute(Qt::WA_ShowModal);
    m_container->setGeometry(0, 0, m_screenWidth, m_screenHeight);
    m_container->raise();

    m_desktop = QPixmap::fromImage(kvos::desktopPicture(screenSize(), "select area"));
    m_snapshot = new QLabel(m_container);
    m_snapshot->setWindowFlags(Qt::FramelessWindowHint);
    m_snapshot->setGeometry(0, 0, m_screenWidth, m_screenHeight);
    m_snapshot->setPixmap(m_desktop);
    m_snapshot->raise();

    m_mask = new QLabel(m_container);
    m_mask->setWindowFlags(Qt::FramelessWindowHint);
    m_mask->setGeometry(0, 0, m_screenWidth, m_screenHeight);
    // Without tracking, moves arrive only while a button is down, and neither the hint nor the
    // cursor shape would follow the mouse.
    m_mask->setMouseTracking(true);
    m_mask->installEventFilter(this);
    m_mask->setObjectName("mask");
    m_mask->setStyleSheet("#mask{background-color: rgb(0,0,0,50);font-size: 25px;color: white;}");
    m_mask->raise();
    m_mask->show();

    m_sizeBox = new SizePromptBox(m_mask);
    m_sizeBox->setWindowFlags(Qt::FramelessWindowHint);
    m_sizeBox->hide();
    // Stays hidden; paintMask only grabs its label as a picture.
    m_hintBox = new MousePromptBox(0, m_mask);
    m_hintBox->hide();

    // From here this widget is a child of the overlay, added after the picture and the mask so
    // that it lies above them.
    setParent(m_container);
    ui->pushButton_start->setEnabled(true);
    raise();
    hide();

    // Escape reaches eventFilter only while the mask has the keyboard focus.
    m_mask->setFocus();
    m_container->showFullScreen();

    m_keepOnTop = new QTimer(this);
    connect(m_keepOnTop, &QTimer::timeout, this, &selectArea::slot_timeOut);
    m_keepOnTop->start(100);

    m_current = m_mask->mapFromGlobal(QCursor::pos());
    m_mask->update();
    connect(ui->pushButton_start, &QPushButton::clicked, this, &selectArea::slot_OK);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &selectArea::slot_closeSelectArea);
}

selectArea::~selectArea() {
    if (m_hintBox) m_hintBox->deleteLater();
    // This widget is the container's child, so the container's deletion is deferred until this
    // destructor has run.
    if (m_container) {
        m_container->hide();
        m_container->deleteLater();
    }
    delete ui;
}

bool selectArea::hasSelection() const {
    return !(m_committed.x() == 0 && m_committed.y() == 0 && m_committed.width() == 0 &&
             m_committed.height() == 0);
}

void selectArea::resetSelection() {
    m_committed = QRect();
    m_working = QRect();
    m_committed.setRect(0, 0, 0, 0);
    m_working.setRect(0, 0, 0, 0);
    m_selection = QRect(QPoint(0, 0), QPoint(-1, -1));
}

void selectArea::slot_timeOut() {
    // Repeated every 100 ms, so that a window raised in the meantime does not stay above the
    // overlay.
    m_container->setGeometry(0, 0, m_screenWidth, m_screenHeight);
    m_container->raise();
}

bool selectArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_mask) return QWidget::eventFilter(watched, event);

    switch (event->type()) {
        case QEvent::KeyRelease:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) slot_closeSelectArea();
            break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_press = mouse->pos();
                m_pressed = true;
                m_paintMode = PickerGeometry::pressMode(m_committed, m_press);
            } else if (mouse->button() == Qt::RightButton) {
                // The first right click clears a selection, the next one cancels. Mode 4 makes
                // refresh hide the bar and the size box.
                if (hasSelection()) {
                    resetSelection();
                    m_paintMode = 4;
                    updateCursor();
                    refresh();
                } else {
                    slot_closeSelectArea();
                }
            }
            break;
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // The one way to start a share larger than the button allows.
                if (m_selection.width() >= PickerGeometry::kMinWidth &&
                    m_selection.height() >= PickerGeometry::kMinHeight)
                    slot_OK();
            } else if (mouse->button() == Qt::RightButton) {
                slot_closeSelectArea();
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A double-click event does not set m_pressed, so the release that follows it is
            // ignored here.
            if (mouse->button() == Qt::LeftButton && m_pressed) {
                m_current = mouse->pos();
                // Cleared before refresh, which takes a released button as the sign to commit and
                // return to mode 0. The cursor comes last because it reads the new m_committed.
                m_pressed = false;
                refresh();
                updateCursor();
            }
            break;
        }
        case QEvent::MouseMove: {
            m_current = static_cast<QMouseEvent*>(event)->pos();
            // With nothing selected the hint is painted at the mouse, so a move needs a repaint
            // even with no button down.
            if (!hasSelection()) refresh();
            if (m_pressed)
                refresh();
            else
                updateCursor();
            break;
        }
        case QEvent::Paint:
            paintMask();
            break;
        default:
            break;
    }
    // The base filter returns false, so the label still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

void selectArea::updateCursor() {
    m_mask->setCursor(PickerGeometry::selectionCursor(m_committed, m_current));
}

void selectArea::refresh() {
    switch (m_paintMode) {
        case 0:
            raise();
            break;
        case 1:
            // Drawing writes m_committed during the drag, so hasSelection turns true before the
            // release and the hint disappears.
            m_committed = PickerGeometry::dragSelection(m_press, m_current, screenSize());
            m_selection = m_committed;
            if (!m_pressed) m_paintMode = 0;
            placeBar(m_committed);
            showSizePrompt(m_committed.width(), m_committed.height());
            break;
        case 2:
        case 3:
            // Both compute from m_committed and the press point, not from the last m_working, so
            // offsets do not pile up. At a screen edge moveSelection shifts these two itself.
            if (m_paintMode == 2)
                m_working = PickerGeometry::moveSelection(&m_committed, &m_press, m_current, screenSize());
            else
                m_working = PickerGeometry::resizeSelection(m_committed, m_press, m_current, screenSize());
            m_selection = m_working;
            if (!m_pressed) {
                m_committed = m_working;
                m_paintMode = 0;
            }
            placeBar(m_working);
            showSizePrompt(m_working.width(), m_working.height());
            break;
        case 4:
            m_sizeBox->hide();
            hide();
            m_paintMode = 0;
            break;
        default:
            break;
    }
    m_mask->update();
}

void selectArea::placeBar(const QRect& selection) {
    m_sizeBox->move(PickerGeometry::sizeBoxPos(selection, m_sizeBox->size()));
    move(PickerGeometry::barPos(selection, size(), screenSize()));
    raise();
    // The bar is hidden at first and again after a selection is cleared.
    if (isHidden()) show();
}

void selectArea::showSizePrompt(int width, int height) {
    // The start button is enabled exactly when there is no warning: from 320x240 up to 1920x1080.
    const QString warning = PickerGeometry::sizeWarning(width, height, PickerGeometry::kMaxAreaHeight);
    ui->pushButton_start->setEnabled(warning.isEmpty());
    if (warning.isEmpty())
        m_sizeBox->hidePrompt();
    else
        m_sizeBox->setPrompt(warning);
    m_sizeBox->setSizeText(QString::fromUtf8("%1×%2").arg(width).arg(height));
    if (m_sizeBox->isHidden()) m_sizeBox->show();
}

void selectArea::paintMask() {
    QPainter painter(m_mask);
    painter.setPen(SelectionPen());
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    // A click without a drag can leave a selection of no size, which has nothing to paint.
    if (hasSelection() && m_selection.width() > 0 && m_selection.height() > 0) {
        painter.drawRect(m_selection);
        // The selection shows the desktop undimmed over the inner half of the outline.
        painter.drawPixmap(m_selection.topLeft(), m_desktop.copy(m_selection));
    }
    if (!hasSelection()) {
        const QPixmap hint = m_hintBox->getPromptWidget()->grab();
        painter.drawPixmap(PickerGeometry::followPos(m_current, m_hintBox->size(), screenSize()), hint);
    }
}

void selectArea::slot_OK() {
    // Both close before the signal, so a directly connected slot runs with the overlay gone.
    // Accepting does not delete the object, unlike cancelling.
    close();
    m_container->close();
    emit signal_sendPos(uint(m_committed.x()), uint(m_committed.y()), uint(m_committed.width()),
                        uint(m_committed.height()));
}

void selectArea::slot_closeSelectArea() {
    // The second click of a double-click arrives before the deferred delete: cancel once.
    if (m_closing) return;
    m_closing = true;
    m_keepOnTop->stop();
    resetSelection();
    m_container->close();
    close();
    emit signal_cancal(false);
    // Deferred because this can run inside the mask's event filter, and the mask is destroyed with
    // the container.
    deleteLater();
}
