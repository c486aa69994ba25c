/*
 * Hands out window lists: create() uses the installed factory when there is one, else the X11
 * implementation, with a lock guarding the shared slot.
 */
#include "windowlist.h"

#include <mutex>

#include "x11windowlist.h"

namespace kvos {

namespace {
std::mutex g_factoryLock;
WindowList::Factory& FactorySlot() {
    static WindowList::Factory factory;
    return factory;
}
}  // namespace

std::unique_ptr<WindowList> WindowList::create() {
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        factory = FactorySlot();
    }
    // Called on a copy outside the lock, so a factory may itself use create() or setFactory().
    if (factory) return factory();
    return std::make_unique<X11WindowList>();
}

void WindowList::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    FactorySlot() = std::move(factory);
}

}  // namespace kvos
