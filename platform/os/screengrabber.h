#pragma once

#include <QRect>
#include <QSize>
#include <QtGui/qwindowdefs.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace kvos {

// One grabbed picture.
//
// Layout: 32 bits per pixel, bytes B, G, R, X in memory (libyuv "ARGB", FFmpeg BGRA/BGR0; the fourth byte
// carries nothing), rows TOP-DOWN and packed (stride == 4 * width), byteSize() == 4 * width * height.
//
// This is the one place the screen frames differ from the Windows DIB the capture workers were designed
// around (bottom-up rows): X hands rows top-down, and libyuv reads either order for free (a positive height
// here, a negative one for a bottom-up DIB). Turning them bottom-up in the grabber would copy every row of
// every frame for nothing (see bench/os_bench.cpp), so the converter takes screen frames with a positive
// height and camera frames (see cameracapture.h, which stay bottom-up) with a negative one.
//
// The pixels belong to the grabber (its shared-memory segment where possible) and stay valid until its next
// grab or its destruction.
struct ScreenFrame {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int byteSize() const { return stride * height; }
};

// Copies screen areas and window contents, with the mouse cursor drawn in. One object per capturing thread:
// an object is not shared between threads at the same time (each owns its own display connection).
class ScreenGrabber {
public:
    using Factory = std::function<std::unique_ptr<ScreenGrabber>()>;

    // Largest side accepted for a grab.
    static constexpr int kMaxSide = 8192;

    virtual ~ScreenGrabber() = default;

    // False when the display could not be reached; every grab then fails.
    virtual bool isOpen() const = 0;

    // The size of the whole screen (all monitors), or an empty size when there is no display.
    virtual QSize screenSize() = 0;

    // The area in screen coordinates, of any position and size up to kMaxSide. Parts off the screen are
    // filled with black and the frame always has the area's size.
    virtual bool grabScreen(const QRect& area, ScreenFrame* frame) = 0;

    // The window's own content (client area, as it draws itself, even where other windows cover it), its
    // top-left `size` pixels; what lies beyond the window is black. Fails for a window that is gone or not
    // shown (minimised).
    virtual bool grabWindow(WId window, const QSize& size, ScreenFrame* frame) = 0;

    // Sets up ahead what screen grabs of an area of this size need (shared memory, on both sides), so
    // the first grab costs what later ones do. Grabs nothing for the caller; nothing to do by default.
    virtual void prepare(const QSize& area) { (void)area; }

    // A new grabber: the X11 one, unless a test has installed a factory.
    static std::unique_ptr<ScreenGrabber> create();
    // Installs a factory for create(); an empty one restores the X11 grabber.
    static void setFactory(Factory factory);
};

}  // namespace kvos
