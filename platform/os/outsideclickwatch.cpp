#include "outsideclickwatch.h"

#include "x11outsideclickwatch.h"

namespace kvos {

namespace {
// Watches are made on the GUI thread only, so the slot needs no lock.
OutsideClickWatch::Factory& FactorySlot() {
    static OutsideClickWatch::Factory factory;
    return factory;
}
}  // namespace

std::unique_ptr<OutsideClickWatch> OutsideClickWatch::create() {
    if (FactorySlot()) return FactorySlot()();
    return std::make_unique<X11OutsideClickWatch>();
}

void OutsideClickWatch::setFactory(Factory factory) { FactorySlot() = std::move(factory); }

}  // namespace kvos
