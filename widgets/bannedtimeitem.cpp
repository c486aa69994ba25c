/*
 * Runs the popup from show to hide: once started, the watch reports a global position to
 * outsideClickCheck, which hides the widget if the point misses its rectangle. Hiding by any route
 * ends in hideEvent, which stops the watch.
 */
#include "bannedtimeitem.h"

#include <QPainter>
#include <QPixmap>

#include "log.h"
#include "ninesliceshadow.h"
#include "outsideclickwatch.h"
#include "windowtranslucency.h"

BannedTimeItem::BannedTimeItem(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowTranslucency::instance();
    // Asking for the id makes Qt create the native window here, before the first show.
    winId();
}

BannedTimeItem::~BannedTimeItem() = default;

void BannedTimeItem::installMouseHook() {
    // The watch is created at the first call and kept, so later shows only start it again.
    if (!m_watch) m_watch = kvos::OutsideClickWatch::create();
    if (!m_watch->start([this](const QPoint& at) { outsideClickCheck(at); }))
        LogWrite(LOG_WARMING, "popup: outside clicks cannot be watched, it closes only when told");
}

bool BannedTimeItem::isWatching() const { return m_watch && m_watch->isRunning(); }

void BannedTimeItem::removeMouseHook() {
    if (m_watch) m_watch->stop();
}

void BannedTimeItem::outsideClickCheck(const QPoint& globalPos) {
    if (isHidden()) return;
    // Global like the reported point: a popup 100 wide at x 200 covers 200 to 299, so 300 is
    // outside.
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    if (area.contains(globalPos)) return;
    hide();
    removeMouseHook();
}

void BannedTimeItem::hideEvent(QHideEvent* event) {
    // Hidden by anyone, it has nothing left to watch for.
    removeMouseHook();
    QWidget::hideEvent(event);
}

void BannedTimeItem::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const QPixmap frame(":/ClassHall/Resources/ClassHall/b.png");
    QPainter painter(this);
    NineSliceShadow::Paint(&painter, size(), frame);
}
