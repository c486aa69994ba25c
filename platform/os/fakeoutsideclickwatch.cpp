/*
 * Keeps a static list of living watches, joined in the constructor and left in the destructor, and
 * passes simulated clicks to those that run. The list has no lock, so watches and clicks belong on
 * one thread.
 */
#include "fakeoutsideclickwatch.h"

#include <algorithm>

namespace kvos {

std::vector<FakeOutsideClickWatch*> FakeOutsideClickWatch::s_watches;

FakeOutsideClickWatch::FakeOutsideClickWatch() { s_watches.push_back(this); }

FakeOutsideClickWatch::~FakeOutsideClickWatch() {
    s_watches.erase(std::remove(s_watches.begin(), s_watches.end(), this), s_watches.end());
}

bool FakeOutsideClickWatch::start(Handler handler) {
    m_handler = std::move(handler);
    m_running = true;
    return true;
}

void FakeOutsideClickWatch::install(bool fakes) {
    if (fakes)
        setFactory([] { return std::make_unique<FakeOutsideClickWatch>(); });
    else
        setFactory(nullptr);
}

void FakeOutsideClickWatch::clickAt(const QPoint& globalPos) {
    // A handler may stop or end any watch: walk a copy and skip those gone meanwhile.
    const std::vector<FakeOutsideClickWatch*> watches = s_watches;
    for (FakeOutsideClickWatch* watch : watches) {
        // Compares addresses only, so a watch destroyed by an earlier handler is never
        // dereferenced. Watches created during the walk are not in the copy and miss this click.
        if (std::find(s_watches.begin(), s_watches.end(), watch) == s_watches.end()) continue;
        // Checked at its turn, so a watch stopped by an earlier handler stays silent although
        // stop() keeps its handler.
        if (watch->m_running && watch->m_handler) watch->m_handler(globalPos);
    }
}

int FakeOutsideClickWatch::alive() { return int(s_watches.size()); }

int FakeOutsideClickWatch::running() {
    return int(std::count_if(s_watches.begin(), s_watches.end(), [](auto* w) { return w->m_running; }));
}

}  // namespace kvos
