#pragma once

#include <QImage>
#include <QSize>

namespace kvos {

// The screen's top-left `screen` area as it is now, through ScreenGrabber::create (so a test's factory
// serves it), as an opaque RGB32 picture. Black of that size (1 x 1 for an empty size) where it cannot be
// read, with a log line naming `who`.
QImage desktopPicture(const QSize& screen, const char* who);

}  // namespace kvos
