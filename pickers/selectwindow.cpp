/*
 * Lets the user pick a window by pointing at it. A 1 ms timer runs slot_getMousePos, which fetches
 * the window list and calls slot_selectWindow to find the window under the cursor and move the
 * veil, hint, bar and size box to it. A left click on the veil locks an acceptable target; a right
 * click unlocks it or, with nothing locked, cancels. The start button or a double-click runs
 * slot_OK, which checks m_chosen once more and sends it.
 */
#include "selectwindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "czegosdkinterface.h"
#include "mousepromptbox.h"
#include "pickergeometry.h"
#include "shareresources.h"
#include "sizepromptbox.h"
#include "ui_selectwindow.h"

SelectWindow::SelectWindow(QWidget* parent) : QWidget(parent), ui(new Ui::SelectWindow) {
    ShareResources::init();
    ui->setupUi(this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_screenWidth = screen->geometry().width();
        m_screenHeight = screen->geometry().height();
    }
    m_windowList = kvos::WindowList::create();
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    m_container = new QWidget;
    m_container->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_container->setAttribute(Qt::WA_TranslucentBackground);
    m_container->setAttribute(Qt::WA_ShowModal);
    m_container->installEventFilter(this);
    setParent(m_container);

    m_dim = new QLabel(m_container);
    m_dim->installEventFilter(this);
    m_dim->setStyleSheet("background-color: rgb(0,0,0,50);font-size: 25px;color: white");
    m_dim->setGeometry(0, 0, m_screenWidth, m_screenHeight);

    // Without a parent the hint is a click-through window of its own, so findOwnWindows has to
    // record it or it could be picked as a target.
    m_hintBox = new MousePromptBox(1);
    m_hintBox->show();

    m_dim->raise();
    raise();
    m_container->setGeometry(0, 0, m_screenWidth, m_screenHeight);
    m_container->showFullScreen();

    m_sizeBox = new SizePromptBox(m_container);
    m_sizeBox->setWindowFlags(Qt::FramelessWindowHint);
    m_sizeBox->hide();
    // Called once both windows have been shown. While either id is 0, slot_selectWindow tries
    // again.
    findOwnWindows();

    m_state = Following;
    m_poll = new QTimer(this);
    m_poll->setInterval(1);
    connect(m_poll, &QTimer::timeout, this, &SelectWindow::slot_getMousePos);
    m_poll->start();
    connect(ui->pushButton_start, &QPushButton::clicked, this, &SelectWindow::slot_OK);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &SelectWindow::slot_closeSelectWindow);
}

SelectWindow::~SelectWindow() {
    if (m_poll) m_poll->stop();
    delete m_poll;
    m_poll = nullptr;
    if (m_container) {
        m_container->hide();
        m_container->deleteLater();
    }
    if (m_hintBox) {
        m_hintBox->hide();
        m_hintBox->deleteLater();
    }
    m_chosen = 0;
    m_state = 0;
    m_windows.clear();
    delete ui;
}

void SelectWindow::findOwnWindows() {
    // With a window manager our windows sit inside its frames: compare the frames.
    m_ownContainer = m_windowList->topLevelOf(m_container->winId());
    m_ownHint = m_windowList->topLevelOf(m_hintBox->winId());
}

bool SelectWindow::acceptable() const {
    return PickerGeometry::windowAcceptable(m_hovered.width(), m_hovered.height());
}

void SelectWindow::slot_getMousePos() {
    // Done in the locked state too: the target stops following the mouse, but the overlay still
    // has to stay on top, with the hint above it.
    m_container->setGeometry(0, 0, m_screenWidth, m_screenHeight);
    m_container->raise();
    m_hintBox->raise();
    if (m_state != Following) return;
    // One stacking query per poll; the list keeps the windows' rectangles between polls.
    m_windows = m_windowList->visibleWindows();
    slot_selectWindow();
}

void SelectWindow::slot_selectWindow() {
    if (!m_ownContainer || !m_ownHint) findOwnWindows();
    const QPoint cursor = QCursor::pos();
    m_chosen = 0;
    QRect window;
    // The first match wins, so this relies on the list running from the topmost window down.
    // Skipping the picker's own two windows lets the search reach what lies beneath them.
    for (const kvos::WindowEntry& entry : m_windows) {
        if (entry.geometry.contains(cursor) && entry.id != m_ownContainer && entry.id != m_ownHint) {
            m_chosen = entry.id;
            window = entry.geometry;
            break;
        }
    }
    // Over no window the veil and m_hovered stay where they were, but m_chosen is 0, so slot_OK
    // would cancel.
    if (!m_chosen) return;

    // The size limits apply to the visible part: a window 2000 wide at x = -50 on a 1920 screen
    // becomes 0...1920 and passes.
    m_hovered = PickerGeometry::clipWindow(window, screenSize());
    m_sizeBox->move(m_hovered.topLeft());
    const int width = m_hovered.width(), height = m_hovered.height();
    const QString warning = PickerGeometry::sizeWarning(width, height, PickerGeometry::kMaxWindowHeight);
    if (warning.isEmpty()) {
        m_sizeBox->hide();
    } else {
        m_sizeBox->setPrompt(warning);
        m_sizeBox->setSizeText(QString("%1*%2").arg(width).arg(height));
        m_sizeBox->show();
    }
    // The veil covers just the target, so the clicks that eventFilter handles are those on the
    // hovered window.
    m_dim->setGeometry(m_hovered);
    // moveFollow takes unsigned values, so a cursor left of or above the primary screen is held at
    // 0.
    m_hintBox->moveFollow(uint(qMax(0, cursor.x())), uint(qMax(0, cursor.y())));
    move(PickerGeometry::windowBarPos(m_hovered, size(), screenSize()));
    m_container->update();
}

bool SelectWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_container && event->type() == QEvent::Paint) {
        paintBrackets();
    } else if (watched == m_dim) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // Locking freezes m_chosen and m_hovered, because slot_getMousePos then returns
                // early, and the mouse can travel without changing the target.
                if (m_state == Following && acceptable()) {
                    m_hintBox->hide();
                    m_state = Locked;
                }
            } else if (mouse->button() == Qt::RightButton) {
                if (m_state == Locked) {
                    m_hintBox->show();
                    m_state = Following;
                } else {
                    m_state = Following;
                    slot_closeSelectWindow();
                }
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A double-click arrives as a press, which locks the window, and then this event,
            // which accepts it.
            if (mouse->button() == Qt::LeftButton && acceptable() && m_chosen) slot_OK();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SelectWindow::paintBrackets() {
    // Empty until a first window has been found.
    if (m_hovered.isEmpty()) return;
    const PickerGeometry::Brackets b = PickerGeometry::brackets(m_hovered, screenSize());
    QPainter painter(m_container);
    painter.setPen(QPen(QBrush(QColor("#1a6fe3")), 5.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    // Two arms per corner, horizontal then vertical: top-left, bottom-left, top-right,
    // bottom-right.
    painter.drawLine(b.x1, b.y1, b.ax1, b.y1);
    painter.drawLine(b.x1, b.y1, b.x1, b.ay1);
    painter.drawLine(b.x1, b.y2, b.ax1, b.y2);
    painter.drawLine(b.x1, b.y2, b.x1, b.ay2);
    painter.drawLine(b.x2, b.y1, b.ax2, b.y1);
    painter.drawLine(b.x2, b.y1, b.x2, b.ay1);
    painter.drawLine(b.x2, b.y2, b.ax2, b.y2);
    painter.drawLine(b.x2, b.y2, b.x2, b.ay2);
}

void SelectWindow::slot_OK() {
    m_sizeBox->hide();
    // The window may have closed or been minimised since it was chosen, above all while locked;
    // accepting then turns into a cancel.
    if (m_chosen && m_windowList->exists(m_chosen) && !m_windowList->isIconic(m_chosen)) {
        m_state = Accepted;
        m_poll->stop();
        close();
        m_container->close();
        emit signal_sendWindow(m_chosen);
    } else {
        slot_closeSelectWindow();
    }
}

void SelectWindow::slot_closeSelectWindow() {
    // Cancelling also switches external capture off and stops publishing, provided the SDK object
    // exists.
    if (g_pZegoSDK) {
        g_pZegoSDK->SetExternalCaptureActive(false);
        g_pZegoSDK->StopPublish(0);
    }
    m_poll->stop();
    close();
    m_container->close();
    emit signal_cancal(false);
    // Deferred because a right click gets here from eventFilter, while the veil is still handling
    // its event.
    deleteLater();
}
