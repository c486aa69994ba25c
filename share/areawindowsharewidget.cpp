/*
 * Shows a frame around the shared part of the screen, with a handle to move it, edges to resize it
 * and tools to draw on it. slot_setGlobalPos fits the frame around a given rectangle; after that
 * eventFilter turns mouse events on the handle and the area into moves and resizes, and sendPos
 * reports the capture rectangle on release. The window mask decides where clicks land, so it is
 * rebuilt when the size or the drawing mode changes. The watermark is placed in screen coordinates
 * and has to be moved along with the frame.
 */
#include "areawindowsharewidget.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QTextEdit>

#include "czegosdkinterface.h"
#include "desktopcomposition.h"
#include "drawingboard.h"
#include "shareframegeometry.h"
#include "shareresources.h"
#include "systeminformation.h"
#include "ui_areawindowsharewidget.h"
#include "watermark.h"

namespace {
const int kBarHeight = 41;
const char* const kAreaStyleOff = "QWidget#widget_area{border:2px solid %1;background:transparent;}";
// An alpha of 1 is invisible but makes the area take the clicks for the drawing board.
const char* const kAreaStyleOn = "QWidget#widget_area{border:2px solid %1;background:rgb(255, 255, 255, 1);}";
const char* const kBorderColour = "#1a6fe3";
// The border and the gap around the captured picture: the part of the area that takes clicks while
// drawing is off.
const int kRim = 5;

// The size without panels and docks; an invalid size when there is no primary screen.
QSize ScreenSize() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}
}  // namespace

AreaWindowShareWidget::AreaWindowShareWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::AreaWindowShareWidget) {
    ShareResources::init();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Without a compositing manager a see-through window shows black, also in the captured picture; the
    // window mask alone then keeps the middle clear.
    if (kvos::DesktopComposition::translucentWindows()) setAttribute(Qt::WA_TranslucentBackground);
    ui->label_move->installEventFilter(this);
    ui->widget_area->installEventFilter(this);
    // Moves then arrive with no button down too, which edgeResize uses to show the edge cursor.
    ui->widget_area->setMouseTracking(true);
    ui->widget_color->hide();
    ui->widget_setting->hide();
    ui->widget_drawBoard->hide();

    // In both groups the button ids are indexes into m_colors: 0 red, 1 blue, 2 green, 3 black. A
    // change to either order must be made in the other as well.
    m_penGroup = new QButtonGroup;
    m_penGroup->addButton(ui->radioButton_penRed, 0);
    m_penGroup->addButton(ui->radioButton_penBlue, 1);
    m_penGroup->addButton(ui->radioButton_penGreen, 2);
    m_penGroup->addButton(ui->radioButton_penBlack, 3);
    connect(m_penGroup, &QButtonGroup::idClicked, this, &AreaWindowShareWidget::slot_penColor);
    m_textGroup = new QButtonGroup;
    m_textGroup->addButton(ui->radioButton_textRed, 0);
    m_textGroup->addButton(ui->radioButton_textBlue, 1);
    m_textGroup->addButton(ui->radioButton_TextGreen, 2);
    m_textGroup->addButton(ui->radioButton_textBlack, 3);
    connect(m_textGroup, &QButtonGroup::idClicked, this, &AreaWindowShareWidget::slot_TextColor);

    // Installed after the frame's own filter, so the board sees the area's events first.
    m_board = new DrawingBoard(ui->widget_area);
    m_watermark = new watermark;
    m_watermark->hide();
    ui->widget_area->setStyleSheet(QString(kAreaStyleOff).arg(kBorderColour));

    m_colors << "#ff0000"
             << "#00cbff"
             << "#00ff00"
             << "#000000";
    m_movable = 1;
    m_penColorName = "#ff0000";
    m_textColorName = "#ff0000";
    m_dragging = false;
    m_resizePressed = false;
    // Lays the children out now, so the area's place in the frame is known before the first show.
    if (layout()) layout()->activate();
}

AreaWindowShareWidget::~AreaWindowShareWidget() {
    // Null once the share was closed by its button, and deleting null does nothing.
    delete m_watermark.data();
    delete m_board;
    delete m_penGroup;
    delete m_textGroup;
    // Frees only the table of pointers; the child widgets go with the QWidget base.
    delete ui;
}

watermark* AreaWindowShareWidget::watermarkWindow() const { return m_watermark.data(); }

// 0 marks a share that follows its window: the handle goes, and eventFilter stops moves and
// resizes. The mask is rebuilt because it includes the handle's place.
void AreaWindowShareWidget::setMovable(int movable) {
    m_movable = movable;
    if (movable == 0) ui->label_move->hide();
    updateInputMask();
}

QRect AreaWindowShareWidget::areaGlobal() const {
    return QRect(ui->widget_area->mapToGlobal(QPoint(0, 0)), ui->widget_area->size());
}

// Takes the wanted area in screen coordinates and sizes the window around it. The layout runs
// first, so that the heights of the two rows are current; the watermark comes after setGeometry,
// because its place is worked out from the area's new position.
void AreaWindowShareWidget::slot_setGlobalPos(QRect rect) {
    ui->widget_bar->setFixedHeight(kBarHeight);
    if (layout()) layout()->activate();
    const int moveHeight = ui->widget_move->height();
    const int barHeight = ui->widget_bar->height();
    setGeometry(ShareFrameGeometry::frameAround(rect, moveHeight, barHeight));
    placeWatermark(rect.width(), rect.height());
    if (m_watermark) m_watermark->setVisible(SystemInformation::Instance()->WaterMarkSwitch);
}

void AreaWindowShareWidget::placeWatermark(int areaWidth, int areaHeight) {
    if (!m_watermark) return;
    m_watermark->move(ShareFrameGeometry::watermarkPos(ui->widget_area->mapToGlobal(QPoint(0, 0)), areaWidth,
                                                       areaHeight, m_watermark->width()));
}

// Called on release and not on each move, so a drag or a resize gives one signal with the final
// rectangle.
void AreaWindowShareWidget::sendPos() {
    const QRect capture = ShareFrameGeometry::captureRect(areaGlobal());
    emit signal_sendPos(uint(capture.x()), uint(capture.y()), uint(capture.width()), uint(capture.height()));
}

// While the frame is movable, the handle drags the whole window and its events then pass on to the
// base class. On the area, moves, presses and releases go to edgeResize and stop here.
bool AreaWindowShareWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ui->label_move && watched != ui->widget_area) return QWidget::eventFilter(watched, event);

    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove ||
                       type == QEvent::HoverMove || type == QEvent::HoverEnter || type == QEvent::HoverLeave;
    // A window share only follows its window: no mouse event moves or resizes it. The area still paints
    // and lays out its colour row.
    if (m_movable == 0) return mouse || QWidget::eventFilter(watched, event);

    if (watched == ui->label_move) {
        if (type == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton) {
                m_lastPos = press->globalPos();
                m_dragging = true;
            }
        } else if (type == QEvent::MouseButtonRelease) {
            auto* release = static_cast<QMouseEvent*>(event);
            if (release->button() == Qt::LeftButton && m_dragging) {
                m_dragging = false;
                sendPos();
            }
        } else if (type == QEvent::MouseMove) {
            m_currentPos = static_cast<QMouseEvent*>(event)->globalPos();
            setCursor(Qt::SizeAllCursor);
            if (m_dragging) {
                // Moves by the step since the last event: a pointer going from 500,300 to 510,295
                // shifts the window by 10,-5 before keepOnScreen adjusts it.
                const QPoint target = pos() + (m_currentPos - m_lastPos);
                move(ShareFrameGeometry::keepOnScreen(target, size(), ui->widget_area->height(),
                                                      ScreenSize()));
                m_lastPos = m_currentPos;
                placeWatermark(ui->widget_area->width(), ui->widget_area->height());
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    if (type == QEvent::MouseMove || type == QEvent::HoverMove || type == QEvent::MouseButtonPress ||
        type == QEvent::MouseButtonRelease) {
        edgeResize(event);
        placeWatermark(ui->widget_area->width(), ui->widget_area->height());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A press stores the edges under the pointer, moves resize along them, and the release reports the
// result. Reading the edges once at the press keeps the drag on the same edges however the pointer
// moves.
void AreaWindowShareWidget::edgeResize(QEvent* event) {
    QPoint point;
    // A hover position is relative to the area, while a mouse event already carries the global
    // one.
    if (event->type() == QEvent::HoverMove)
        point = ui->widget_area->mapToGlobal(static_cast<QHoverEvent*>(event)->pos());
    else
        point = static_cast<QMouseEvent*>(event)->globalPos();

    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_resizePressed = true;
                m_edges = ShareFrameGeometry::edgeFlags(areaGlobal(), point);
            }
            break;
        case QEvent::MouseMove:
        case QEvent::HoverMove: {
            if (event->type() == QEvent::MouseMove && m_resizePressed) {
                const QRect area = ShareFrameGeometry::resizeArea(m_edges, point, areaGlobal());
                const int moveHeight = ui->widget_move->height(), barHeight = ui->widget_bar->height();
                // The window is the area plus the row above and the bar below: with rows of 30 and
                // 41, an area 300 high starting at 100 gives a window from 70 to 440, which is 371
                // high.
                setGeometry(QRect(QPoint(area.left(), area.top() - moveHeight),
                                  QPoint(area.right(), area.bottom() + barHeight)));
                ui->widget_area->update();
                update();
            }
            m_hoverEdges = ShareFrameGeometry::edgeFlags(areaGlobal(), point);
            bool none = false;
            const Qt::CursorShape shape = ShareFrameGeometry::edgeCursor(m_hoverEdges, &none);
            if (!none) {
                setCursor(shape);
                m_cursorSet = true;
            } else if (m_cursorSet) {
                unsetCursor();
                m_cursorSet = false;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_resizePressed = false;
                sendPos();
                m_edges = 0;
                m_hoverEdges = 0;
            }
            break;
        default:
            break;
    }
}

// Sets the flag and the style but not the mask, so callers run updateInputMask afterwards.
void AreaWindowShareWidget::setDrawing(bool on) {
    m_drawing = on;
    ui->widget_area->setStyleSheet(QString(on ? kAreaStyleOn : kAreaStyleOff).arg(kBorderColour));
}

void AreaWindowShareWidget::on_pushButton_Drawingboard_clicked() {
    if (ui->widget_setting->isVisible()) {
        ui->widget_setting->hide();
        ui->widget_bar->setFixedHeight(kBarHeight);
        setFixedHeight(height() - ui->widget_setting->height());
    }
    setDrawing(true);
    ui->widget_drawBoard->show();
    m_board->setMode(DrawingBoard::ModePen);
    updateInputMask();
}

// The mask comes last: it reads the drawing flag and the board's visibility, both changed before
// it.
void AreaWindowShareWidget::on_pushButton_closeDrawingboard_clicked() {
    setDrawing(false);
    ui->widget_drawBoard->hide();
    ui->widget_color->hide();
    m_board->setMode(DrawingBoard::ModeOff);
    updateInputMask();
}

// Stops capture and publishing first, then lets go of the watermark. deleteLater frees it once the
// event loop runs again; the pointer is cleared at once, so placeWatermark skips it from here on.
void AreaWindowShareWidget::on_pushButton_closeShare_clicked() {
    if (g_pZegoSDK) {
        g_pZegoSDK->SetExternalCaptureActive(false);
        g_pZegoSDK->StopPublish(0);
    }
    if (m_watermark) m_watermark->deleteLater();
    m_watermark = nullptr;
    emit signal_closeBoard();
    close();
}

// Only one of the two colour rows shows at a time, the one that fits the chosen tool.
void AreaWindowShareWidget::on_radioButton_pen_clicked() {
    ui->widget_color->show();
    ui->widget_paintColor->show();
    ui->widget_textColor->hide();
    m_board->setMode(DrawingBoard::ModePen);
}

void AreaWindowShareWidget::on_radioButton_text_clicked() {
    ui->widget_color->show();
    ui->widget_textColor->show();
    ui->widget_paintColor->hide();
    m_board->setMode(DrawingBoard::ModeText);
}

void AreaWindowShareWidget::on_radioButton_rubber_clicked() {
    ui->widget_color->hide();
    m_board->setMode(DrawingBoard::ModeEraser);
}

void AreaWindowShareWidget::on_radioButton_clear_clicked() {
    if (m_board->textEditor() && m_board->textEditor()->isVisible()) m_board->textEditor()->hide();
    if (!m_board->shapes().isEmpty()) m_board->clear();
    ui->widget_area->update();
}

void AreaWindowShareWidget::on_toolButton_revoke_clicked() {
    if (m_board->textEditor() && m_board->textEditor()->isVisible()) m_board->textEditor()->hide();
    if (!m_board->shapes().isEmpty()) m_board->undo();
    ui->widget_area->update();
}

// Ids outside the list are ignored. Id 1, for example, gives #00cbff.
void AreaWindowShareWidget::slot_penColor(int color) {
    if (color < 0 || color >= m_colors.size()) return;
    m_penColorName = m_colors.at(color);
    m_board->setPenColor(QColor(m_penColorName));
}

void AreaWindowShareWidget::slot_TextColor(int color) {
    if (color < 0 || color >= m_colors.size()) return;
    m_textColorName = m_colors.at(color);
    m_board->setTextColor(QColor(m_textColorName));
}

// The mask is a fixed region, so without this it would keep the shape of the old size.
void AreaWindowShareWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateInputMask();
}

void AreaWindowShareWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateInputMask();
}

// Builds the window's shape in its own coordinates: what lies outside is neither drawn nor
// clickable. The result is the area, with or without its middle, plus the visible tool parts.
void AreaWindowShareWidget::updateInputMask() {
    if (layout()) layout()->activate();
    const QRect area(ui->widget_area->mapTo(this, QPoint(0, 0)), ui->widget_area->size());
    // A 400 by 300 area keeps a ring 5 wide around a hole of 390 by 290; while drawing it stays
    // whole. An area of 10 or less in either direction has no middle to cut.
    QRegion region(area);
    // X has no per-pixel click-through: the transparent middle is cut out of the window instead, unless the
    // drawing board needs the clicks there. The same cut shows the desktop where there is no compositing.
    if (!m_drawing) region -= QRegion(area.adjusted(kRim, kRim, -kRim, -kRim));
    for (QWidget* part : {static_cast<QWidget*>(ui->label_move), ui->widget_toolbar, ui->widget_drawBoard}) {
        // isVisibleTo is already true before the window itself is shown, when isVisible would
        // still be false.
        if (part->isVisibleTo(this)) region += QRect(part->mapTo(this, QPoint(0, 0)), part->size());
    }
    setMask(region);
}
