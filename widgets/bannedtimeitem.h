#pragma once

#include <QWidget>

#include <memory>

namespace kvos {
class OutsideClickWatch;
}

// Base of a small frameless tool window that must vanish at a click outside it anywhere on the desktop,
// in other applications too, where the toolkit's own popup handling does not reach. The owner shows it
// and then calls installMouseHook; the first button press or wheel turn outside its rectangle hides it.
// Each popup has its own watch, stopped whenever it hides or goes.
class BannedTimeItem : public QWidget {
    Q_OBJECT

public:
    explicit BannedTimeItem(QWidget* parent = nullptr);
    ~BannedTimeItem() override;

    void installMouseHook();
    // Whether the outside-click watch runs now.
    bool isWatching() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void outsideClickCheck(const QPoint& globalPos);
    void removeMouseHook();

    std::unique_ptr<kvos::OutsideClickWatch> m_watch;
};
