/*
 * Keeps a list of made-up windows that a test edits while the code under test queries it. Setters
 * and queries take the same mutex, so each query sees the list between two edits, not during one.
 * The list order is the stacking order, and visibleWindows() passes it on unchanged.
 */
#include "fakewindowlist.h"

namespace kvos {

void FakeWindowList::setWindows(const QList<Window>& windows) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_windows = windows;
}

void FakeWindowList::addOnTop(const Window& window) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_windows.prepend(window);
}

void FakeWindowList::setGeometry(WId id, const QRect& geometry) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (Window& window : m_windows)
        if (window.id == id) window.geometry = geometry;
}

void FakeWindowList::setIconic(WId id, bool iconic) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (Window& window : m_windows)
        if (window.id == id) window.iconic = iconic;
}

void FakeWindowList::remove(WId id) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Runs backwards, so a removal does not shift the entries still to be looked at.
    for (int i = m_windows.size() - 1; i >= 0; --i)
        if (m_windows[i].id == id) m_windows.removeAt(i);
}

int FakeWindowList::queries() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queries;
}

// Call with m_lock held and use the result before releasing it: the pointer leads into m_windows,
// which an edit may move.
const FakeWindowList::Window* FakeWindowList::find(WId id) const {
    for (const Window& window : m_windows)
        if (window.id == id) return &window;
    return nullptr;
}

std::vector<WindowEntry> FakeWindowList::visibleWindows() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Only this query is counted, not the lookups of single windows below.
    ++m_queries;
    std::vector<WindowEntry> result;
    for (const Window& window : m_windows)
        if (window.visible && !window.iconic) result.push_back({window.id, window.geometry});
    return result;
}

WId FakeWindowList::topLevelOf(WId window) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Windows the test did not lay out (the program's own) count as top-level windows of their own.
    return window;
}

bool FakeWindowList::exists(WId window) {
    std::lock_guard<std::mutex> lock(m_lock);
    return find(window) != nullptr;
}

bool FakeWindowList::isIconic(WId window) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Window* found = find(window);
    // A hidden window counts as iconic too; an unknown one does not.
    return found && (found->iconic || !found->visible);
}

bool FakeWindowList::geometry(WId window, QRect* rect) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Window* found = find(window);
    if (!found) return false;
    // A null rect just asks whether the window is known; for an unknown window rect stays
    // untouched.
    if (rect) *rect = found->geometry;
    return true;
}

}  // namespace kvos
