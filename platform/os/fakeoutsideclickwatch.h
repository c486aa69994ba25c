#pragma once

#include <vector>

#include "outsideclickwatch.h"

namespace kvos {

// OutsideClickWatch for tests without a display: clickAt reports a click to every running fake, as the
// desktop would to every watch.
class FakeOutsideClickWatch : public OutsideClickWatch {
public:
    FakeOutsideClickWatch();
    ~FakeOutsideClickWatch() override;

    bool start(Handler handler) override;
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

    // Makes create() hand out fakes (true) or X11 watches again (false).
    static void install(bool fakes);
    static void clickAt(const QPoint& globalPos);
    // Fakes alive now, and how many of them run.
    static int alive();
    static int running();

private:
    Handler m_handler;
    bool m_running = false;
    static std::vector<FakeOutsideClickWatch*> s_watches;
};

}  // namespace kvos
