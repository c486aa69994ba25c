#pragma once

#include <QImage>
#include <QSize>

namespace kvos {

class ScreenGrabber;

// The screen's top-left `screen` area as it is now, through ScreenGrabber::create (so a test's factory
// serves it), as an opaque RGB32 picture. Black of that size (1 x 1 for an empty size) where it cannot be
// read, with a log line naming `who`.
QImage desktopPicture(const QSize& screen, const char* who);

// The same through a grabber the caller keeps, into `picture`, whose buffer is reused when it has the
// size already (a fresh 1080p buffer costs thousands of page faults). With `shaded` given, the picture
// with every channel scaled by keep / 255 is written there in the same pass. False, with the pictures
// black, where the screen cannot be read.
bool grabDesktopPicture(ScreenGrabber& grabber, const QSize& screen, const char* who, QImage* picture,
                        QImage* shaded = nullptr, int keep = 255);

// Readies the grabber and the pictures for grabDesktopPicture of that screen, so its first call costs what
// later ones do: the buffers are made at the size and touched (black), the grabber set up for the area.
void prepareDesktopPicture(ScreenGrabber& grabber, const QSize& screen, QImage* picture,
                           QImage* shaded = nullptr);

}  // namespace kvos
