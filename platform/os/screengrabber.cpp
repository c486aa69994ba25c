/*
 * Hands out screen grabbers from a replaceable factory, with the X11 one as the default.
 */
#include "screengrabber.h"

#include <mutex>

#include "x11screengrabber.h"

namespace kvos {

namespace {
std::mutex g_factoryLock;
ScreenGrabber::Factory& FactorySlot() {
    static ScreenGrabber::Factory factory;
    return factory;
}
}  // namespace

std::unique_ptr<ScreenGrabber> ScreenGrabber::create() {
    // Called on a copy, outside the lock: a factory that itself calls setFactory() would otherwise
    // deadlock.
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        factory = FactorySlot();
    }
    if (factory) return factory();
    return std::make_unique<X11ScreenGrabber>();
}

void ScreenGrabber::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    FactorySlot() = std::move(factory);
}

}  // namespace kvos
